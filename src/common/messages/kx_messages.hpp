// The library's messages that the window says in the interface language: one table for the
// code that raises them (solvers, model, meshing, sketches, parts, materials) and for the
// window that finds them in what it shows (kx_library_texts.cpp). A message is the library's
// own English, which scripts read and which is also the catalogue key; "{name}" in it stands
// for a part that varies (a face, a signal, a count) and is filled in, in order, where the
// message is raised:
//
//   throw InputError(msg::kYoungsModulus());
//   throw ValueError(msg::kLineZeroLength(id));            // "line 'L3' has zero length"
//
// A few messages are explained instead: the window's words (`explained`) replace the whole
// message, which follows in brackets for its details. A placeholder named "{kind}" or
// "{what}" stands for one of the library's own words (a kind of file, an item of a mesh file:
// the Word table below), which the window says in the interface language as well. Pure C++,
// usable by kernels.
// tools/library_messages.py ties every entry to a place that raises it, and finds a message
// spelt out beside the table.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kx::msg {

// The text with each "{...}" placeholder, in order, replaced by the next value; the count of
// values must be the count of placeholders (a mistake of the raising code: logic_error).
inline std::string fill(std::string_view text, std::initializer_list<std::string_view> values) {
  // For "line '{name}' has zero length" and the value "L3", the loop copies up to the brace,
  // appends L3, skips the placeholder and copies the rest, giving "line 'L3' has zero length". The
  // names inside the braces are not looked at; only the order of the values counts.
  std::string out;
  auto value = values.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    // A brace with no closing one after it is ordinary text and is copied. split in
    // kx_library_texts.cpp cuts a text by the same test, so the window sees the same placeholders
    // in an entry that were filled here; the two must change together.
    size_t close = text[i] == '{' ? text.find('}', i) : std::string_view::npos;
    if (close == std::string_view::npos) {
      out += text[i];
      continue;
    }
    // Tested before the iterator is read, since reading at end() is undefined behaviour.
    if (value == values.end()) throw std::logic_error("too few values for the message: " + std::string(text));
    // A value goes straight to the output and is not scanned again: a feature named "{n}" keeps
    // its braces and uses up no further value.
    out += *value++;
    // Stands on the closing brace; the loop's ++i then steps past it.
    i = close;
  }
  if (value != values.end()) throw std::logic_error("too many values for the message: " + std::string(text));
  return out;
}

// An entry serves both to raise a message and to find it again, so its text is read by fill and by
// find alike. A new entry must also be listed in kLibraryMessages: library_text walks that table,
// not the constants, and a message absent from it stays in English. Two placeholders need some
// text between them, because find would otherwise give the first the rest of the line and leave
// nothing for the second.
struct Message {
  const char* text;                 // the library's English, with {placeholders}
  // When set, library_text stops at this entry: it returns these words, then a new line and the
  // original message in brackets with its white space folded to single blanks. No values are
  // filled in here, so a "{name}" written in these words would be shown with its braces.
  const char* explained = nullptr;  // the window's words for the whole message, or nullptr

  // The message as raised, its placeholders filled with values (texts) in order.
  template <class... V>
  std::string operator()(const V&... values) const {
    // Each value must convert to std::string_view, so the caller turns a number into text, with
    // the digits it wants shown. The views point into the arguments, which outlive the call, and
    // fill copies them into the string it returns.
    return fill(text, {std::string_view(values)...});
  }
};

// One of the library's own words that a message carries as its "{kind}" or "{what}".
struct Word {
  // Compared with the whole value, not searched for inside it: "JSON file" is found as kJsonFile,
  // while "my JSON file" equals no word and is shown as it stands. A new word must also be listed
  // in kLibraryWords.
  const char* text;
};

// Solvers: the model as a whole.
inline constexpr Message kStiffnessSingular{
    "the stiffness matrix is singular: the model is not held against rigid-body motion (add supports)"};
// Without placeholders the text is one literal piece: find looks for it anywhere in the message,
// so a heading before it or details after it stay in place around the translated part.
inline constexpr Message kStiffnessZeroDiagonal{
    "the stiffness matrix has a zero diagonal entry: an unknown is not connected to any cell"};
inline constexpr Message kSystemMatrixZero{
    "the system matrix is zero or not finite to working precision: check the material values and the thickness"};
inline constexpr Message kStructureNotHeld{
    "the structure is not held: add supports (its stiffness matrix is singular)"};
inline constexpr Message kTemperatureUndefined{
    "the temperature level is undefined: add a fixed temperature or a convection boundary"};
inline constexpr Message kEveryDisplacementFixed{"every displacement is fixed: there are no modes"};
inline constexpr Message kModelTooLarge{"the model is too large for the sparse matrix's 32-bit indices"};
// The raising call gives the unknowns first and the nonzeros second. A translation is free to turn
// them round, because library_text puts the values in by name, not by position. Neighbouring
// string literals are joined with nothing between them, hence the blank at the end of a line that
// goes on in the next.
inline constexpr Message kDirectTooLarge{
    "the direct solver cannot factorise these {n} unknowns: their factor would hold {entries} nonzeros, too "
    "many for its 32-bit indices once laid out in dense blocks; choose the iterative solver or a coarser mesh"};
// This entry, kDirectNoAddressSpace and kDirectNoGroupMemory begin alike, as far as "{need} MB
// and". Their tails tell them apart: find wants every piece on the same line, so a message that
// goes on with "leaves 512 MB; ..." has no "MB of memory are free" and is passed over here. All
// three take n, need and free in that order.
inline constexpr Message kDirectNoMemory{
    "the direct solver's factor of these {n} unknowns needs about {need} MB and {free} MB of memory are free; "
    "choose the iterative solver or a coarser mesh"};
inline constexpr Message kDirectNoAddressSpace{
    "the direct solver's factor of these {n} unknowns needs about {need} MB and the process's address-space limit "
    "(RLIMIT_AS) leaves {free} MB; choose the iterative solver or a coarser mesh"};
inline constexpr Message kDirectNoGroupMemory{
    "the direct solver's factor of these {n} unknowns needs about {need} MB and the memory limit of the process's "
    "control group leaves {free} MB; choose the iterative solver or a coarser mesh"};
inline constexpr Message kNoAddressSpace{
    "not enough memory: the process's address-space limit (RLIMIT_AS) leaves {free} MB"};
inline constexpr Message kNoGroupMemory{
    "not enough memory: the memory limit of the process's control group leaves {free} MB"};
// For "non-positive Jacobian in cell 12 (folded or inverted element)" the window shows the
// explanation first, and the cell number survives only in the bracketed details. The match still
// needs the English text whole, up to its closing bracket.
inline constexpr Message kFoldedCell{
    "non-positive Jacobian in cell {n} (folded or inverted element)",
    "A cell of the mesh is folded (inverted) where the solver integrates over it. Mesh again with quadratic "
    "tetrahedra (tet10) or a smaller element size."};
// Solvers: material and analysis values.
inline constexpr Message kModalNeedsDensity{"a modal analysis needs the density of the material"};
inline constexpr Message kTransientNeedsDensity{"a transient analysis needs a density greater than zero"};
inline constexpr Message kYoungsModulus{"Young's modulus must be greater than zero"};
inline constexpr Message kPoissonsRatio{"Poisson's ratio must lie between -1 and 0.5"};
inline constexpr Message kThickness{"the thickness must be greater than zero"};
inline constexpr Message kDensity{"the density must be greater than zero"};
inline constexpr Message kConductivity{"the conductivity must be greater than zero"};
inline constexpr Message kFilmCoefficient{"the film coefficient must be greater than zero"};
inline constexpr Message kYieldStress{"the yield stress must be greater than zero"};
// Zero is admitted, unlike for the yield stress above: it describes a material that yields without
// hardening.
inline constexpr Message kHardeningModulus{"the hardening modulus must be zero or more"};
inline constexpr Message kPlasticityNeeds3D{"plasticity needs a 3D model or plane strain"};
inline constexpr Message kLoadHistoryNotFinite{"the load history gave a value that is not finite"};
// Contact.
inline constexpr Message kFrictionCoefficient{"the friction coefficient must be zero or more"};
inline constexpr Message kContactFacesSame{"the two contact faces must be different"};
inline constexpr Message kContactFaceNoFacets{"a contact face has no facets"};
// The name ends at "' is not a boundary", not at the next quote mark, so a face called O'Ring is
// carried over whole: from "contact face 'O'Ring' is not a boundary ..." find takes O'Ring.
inline constexpr Message kContactFaceNotBoundary{"contact face '{name}' is not a boundary (facet set) of the mesh"};
inline constexpr Message kContactNoEquilibrium{
    "no equilibrium exists: the contact cannot hold a body (a sideways load above the friction coefficient times "
    "the normal force, or a load that lifts it off)"};
inline constexpr Message kContactCycled{"the contact iterations cycled: {count} points kept changing state"};
// The text begins with its placeholder, so find works backwards from " cells turn inside out". In
// a message that starts "solve: 12 cells turn inside out" that piece stands at 9; the last ": "
// before it stands at 5, the value starts at 7, and 12 is taken without the heading. The ": "
// later in the text lies beyond the start of the piece and plays no part.
inline constexpr Message kCellsInverted{
    "{count} cells turn inside out or are squashed flat: Saint Venant-Kirchhoff material does not hold there, and "
    "the state reached is not a solution"};
// A large-deflection run's note on linear cells above a Poisson's ratio of 0.45.
inline constexpr Message kLinearCellsLock{
    "{n} linear cells lock at this Poisson's ratio (above 0.45): the displacements are far too small; use quadratic "
    "cells (quad9, tri6, tet10)"};
inline constexpr Message kTargetFaceNoExtent{"the target face '{name}' has no extent"};
// Flow. The model's advice names its script settings: the window says it in the Solve
// step's words, whichever equation the divergence showed in.
// The upwind scheme converges where others do not, at a cost the advice says (the sphere at
// Re 100: Cd 17 % high).
inline constexpr Message kFlowDiverged{
    "the flow solution diverged: lower alpha_u or refine the mesh; the upwind scheme converges more easily but is "
    "only first-order accurate",
    "The flow solution diverged. Lower the velocity relaxation in the Solve step or make the mesh finer. The upwind "
    "scheme converges more easily but is only first-order accurate: forces and pressure drops can be well off."};
// ... and the equation where it showed: "momentum", "pressure", "transport equation".
inline constexpr Message kFlowDivergedIn{
    "the flow solution diverged ({where}): lower alpha_u or refine the mesh; the upwind scheme converges more easily "
    "but is only first-order accurate",
    "The flow solution diverged. Lower the velocity relaxation in the Solve step or make the mesh finer. The upwind "
    "scheme converges more easily but is only first-order accurate: forces and pressure drops can be well off."};
// Notes of a converged flow whose walls the mesh does not suit: "{wall}" is "wall 'name'" or
// "the unnamed walls".
inline constexpr Message kFlowYPlusResolved{
    "y+ of the first cells on {wall} reaches {high} (from {low}): the resolved wall treatment needs about 1 (at "
    "most 5); refine the mesh at the wall or use wall functions",
    "The first cells on a wall lie too far from it for the resolved wall treatment of the SST model (y+ above 5): "
    "the wall shear and the pressure drop are not to be trusted. Make the cells at the walls thinner in the Mesh "
    "step, or switch the wall functions on in the Solve step."};
// The two y+ entries take their values in different orders: wall, low, high here, but wall, high,
// low in kFlowYPlusResolved. fill checks the count alone, so a swapped pair would be accepted and
// would print the range from its top to its bottom.
inline constexpr Message kFlowYPlusWallFunctions{
    "y+ of the first cells on {wall} lies from {low} to {high}: wall functions suit about 30 to 300",
    "The first cells on a wall do not suit the wall functions (y+ outside about 30 to 300): the wall shear and the "
    "pressure drop are not to be trusted. Change the size of the cells at the walls in the Mesh step."};
inline constexpr Message kFlowWallCellsLean{
    "the cells next to {wall} are too non-orthogonal for an accurate wall shear and pressure drop: on {share} % of "
    "its area the cells lean over their neighbours' wall faces (their centres up to {reach} times as far along the "
    "wall as their own face reaches); keep the rows of cells on the walls upright over their faces",
    "The cells next to a wall lean over their neighbours' wall faces: the wall shear and the pressure drop are not "
    "to be trusted. Mesh the rows of cells on the walls upright over their faces."};
inline constexpr Message kPressureMatrixSingular{"the pressure matrix is singular"};
inline constexpr Message kPressureMatrixNotDefinite{"the pressure matrix is not positive definite"};
// Meshing with Gmsh.
inline constexpr Message kGmshNotFound{
    "the gmsh program was not found: install Gmsh with the system's package manager (on Debian and Ubuntu: apt "
    "install gmsh) or set KELMORA_GMSH to the path of the gmsh program"};
inline constexpr Message kGmshPythonMissing{
    "mapped meshing needs the gmsh Python package: install it with the system's package manager (on Debian and "
    "Ubuntu: apt install python3-gmsh)"};
inline constexpr Message kGmshTimeout{
    "gmsh did not finish within the time limit of {limit} s and was stopped (geometry.GMSH_TIMEOUT sets the "
    "limit)"};
inline constexpr Message kGmshReadTimeout{
    "gmsh did not finish reading it within the time limit of {limit} s and was stopped "
    "(geometry.CAD_INFO_TIMEOUT sets the limit)"};
// A placeholder at the end takes the rest of its line: "gmsh was ended by signal 9" gives 9.
// Whatever the raising code put behind it on the same line would be taken into the value, so
// further details belong on a new line.
inline constexpr Message kGmshSignal{"gmsh was ended by signal {signal}"};
inline constexpr Message kGmshExitStatus{"gmsh ended with exit status {status} and printed nothing"};
// A heading only. What follows the colon stays in the message, and library_text goes on through
// the table after replacing this, so an entry such as kGmshSurfaceCrosses standing behind it is
// found and translated as well.
inline constexpr Message kGmshFailed{"Gmsh failed:"};
// ... the part's own reason for what Gmsh says of a volume it cannot fill.
inline constexpr Message kGmshSurfaceCrosses{
    "the part's surface crosses or touches itself, so its inside cannot be filled with cells at any element size: "
    "mend the part there (a sweep or a shell that folds onto itself, bodies that overlap or touch, a hollow on an "
    "outer face)"};
inline constexpr Message kGmshPatchNotRemeshed{
    "a smooth patch of the imported surface cannot be meshed anew: import it with \"Remesh the surface at the "
    "chosen element size\" off, which keeps its own triangles"};
inline constexpr Message kNoRegions{"the geometry has no regions"};
inline constexpr Message kBoundarySelectsNothing{"boundary '{name}' selects nothing"};
inline constexpr Message kReservedDomain{
    "'domain' is the name of a set that meshing makes itself (all regions); choose another boundary name"};
// Here 'boundary' is fixed text in quotes, not a placeholder: only braces mark a part that varies.
// fill therefore expects no value, and giving the name would throw.
inline constexpr Message kReservedBoundary{
    "'boundary' is the name of a set that meshing makes itself (the boundary that no name takes); choose another "
    "boundary name"};
// The face, edge and point entries share all their words except the one before "number". That word
// stands in the piece after the name, so each entry finds its own message alone. The values are
// the name and then Gmsh's number.
inline constexpr Message kReservedFace{
    "'{name}' is the name of a set that meshing makes itself (Gmsh's face number {n}); choose another boundary "
    "name"};
inline constexpr Message kReservedEdge{
    "'{name}' is the name of a set that meshing makes itself (Gmsh's edge number {n}); choose another boundary "
    "name"};
inline constexpr Message kReservedPoint{
    "'{name}' is the name of a set that meshing makes itself (Gmsh's point number {n}); choose another boundary "
    "name"};
inline constexpr Message kGeometryEmpty{"the geometry is empty: add a shape or import a file"};
inline constexpr Message kNoShapeAdded{"add at least one shape with the operation 'add'"};
// Sketches: dimensions and the editing commands.
inline constexpr Message kDimensionNotPositive{"a dimension must be greater than zero"};
inline constexpr Message kDimensionNotFinite{"a dimension must be a finite number"};
inline constexpr Message kAngleNeedsLines{"an angle needs two lines"};
inline constexpr Message kDistanceNeedsPoints{"a horizontal or vertical distance needs two points or a line"};
inline constexpr Message kRadiusNeedsRound{"a radius needs an arc or a circle"};
inline constexpr Message kDiameterNeedsRound{"a diameter needs an arc or a circle"};
inline constexpr Message kSketchNotFinite{"the sketch holds a value that is not a finite number"};
inline constexpr Message kPickCorner{"pick a corner where exactly two lines meet"};
inline constexpr Message kCornerRadiusTooLarge{"the corner radius is too large for the sides it joins"};
inline constexpr Message kFilletTooLarge{"the radius is too large for the lines it joins"};
inline constexpr Message kChamferTooLarge{"the chamfer is too large for the lines it joins"};
inline constexpr Message kOnlyTrimmable{"only lines, arcs and circles can be trimmed"};
inline constexpr Message kPickOffsetChain{"pick one connected chain of lines and arcs to offset"};
inline constexpr Message kPatternTooFew{"a pattern needs at least 2 instances"};
// The limit is written into the text here and in kPatternNamedTooMany, while the polygon entries
// below receive theirs as {n}. A changed limit means changing both texts, and with them their
// catalogue keys, since the English text is the key.
inline constexpr Message kPatternTooMany{"a pattern makes at most 1000 instances"};
inline constexpr Message kPatternNamedTooMany{"pattern '{name}': at most 1000 instances"};
inline constexpr Message kPolygonTooManySides{"regular polygon: at most {n} sides"};
// "polygon: at most " also stands inside "regular polygon: at most 64 sides", but the piece after
// {n} must follow on the same line. " corners" is not there, so this entry does not claim that
// message, whatever the order in the table.
inline constexpr Message kPolygonTooManyCorners{"polygon: at most {n} corners"};
inline constexpr Message kPatternNamedLinear{"pattern '{name}': at least 2 instances and a spacing other than 0"};
inline constexpr Message kPatternNamedCircular{
    "pattern '{name}': at least 2 instances and a total angle up to 360 degrees"};
// Two names in the order name, source: the feature that repeats comes first, the one it repeats
// second. The first value ends at "' repeats '", the second at "', which is".
inline constexpr Message kRepeatsLaterFeature{"'{name}' repeats '{source}', which is not an earlier feature"};
inline constexpr Message kCounterboreNarrow{"the counterbore must be wider than the hole"};
inline constexpr Message kCountersinkNarrow{"the countersink must be wider than the hole"};
inline constexpr Message kPatternNoSpacing{"the pattern needs a spacing"};
inline constexpr Message kPatternAngle{"the angle must be more than 0 and at most 360 degrees"};
inline constexpr Message kMirrorLineNoLength{"the mirror line has no length"};
inline constexpr Message kMirrorNeedsLine{"mirror about a line"};
// Traced through find for "line 'L3' has zero length": the first piece ends at 6, "' has zero
// length" begins at 8, so the name is L3 and the match ends at 25. "line '" also occurs inside
// "spline '", yet the spline messages lack the second piece and are not taken for this one.
inline constexpr Message kLineZeroLength{"line '{name}' has zero length"};
inline constexpr Message kCircleRadius{"circle '{name}': the radius must be greater than zero"};
inline constexpr Message kSplineClosedPoints{"spline '{name}': a closed spline needs at least three points"};
inline constexpr Message kSplinePoints{"spline '{name}' needs at least two points"};
inline constexpr Message kPolygonPoint{"polygon point '{name}' needs two numbers: x y"};
inline constexpr Message kPolygonPoints{"a polygon needs at least three points"};
// Sketches: why one cannot be used for a feature.
inline constexpr Message kSketchEmpty{"the sketch is empty: draw at least one closed shape"};
inline constexpr Message kSketchOpenContour{
    "the sketch has an open contour: close it, or make it construction geometry"};
inline constexpr Message kUnknownSketchPlane{"unknown sketch plane '{name}'"};
inline constexpr Message kEntityNumber{"entity {n}:"};
inline constexpr Message kProfilesCross{
    "'{name}' and '{other}' cross: a profile must not cross itself; change the sizes so that they do not"};
inline constexpr Message kProfileCrossesItself{"'{name}' crosses itself: a profile must not cross itself"};
// Revolved features: the axis and the angle.
inline constexpr Message kRevolveAxisPoints{"the two points of the axis coincide"};
inline constexpr Message kRevolveCrossesAxis{
    "the profile crosses the axis of revolution; move it to one side of the axis"};
inline constexpr Message kRevolveAngle{"the angle of revolution must be more than 0 and at most 360 degrees"};
// A part's first feature.
inline constexpr Message kFirstFeatureMakesMaterial{
    "the first feature must make material (a shape, a sketch feature or an imported part)"};
// A part's features: the whole part and how it is meshed.
inline constexpr Message kCadNotExtruded{"imported CAD parts cannot be extruded; switch the extrusion off"};
inline constexpr Message kTunnelNoStl{"KelTunnel cannot enclose an STL surface; import the body as STEP instead"};
inline constexpr Message kTunnelFreeMesh{"KelTunnel needs a free mesh: set the element layers of the extrusion to 0"};
inline constexpr Message kStlOnlyItem{
    "an STL surface must be the only item in the geometry (use STEP to combine parts)"};
inline constexpr Message kGeometryZeroSize{"the geometry has zero size"};
inline constexpr Message kSweptMeshOneExtrusion{
    "a swept mesh needs a part made by one extrusion (less holes right through it)"};
inline constexpr Message kFirstShapeAdd{"the first shape ('{name}') must use the operation 'add'"};
// ... its sketch features, their sizes and what they are drawn with.
inline constexpr Message kSweepPathOneContour{"sweep '{name}': the path must be one contour (open or closed)"};
inline constexpr Message kRibOpenLine{"rib '{name}': draw one open line or chain of lines and arcs"};
inline constexpr Message kRibSizes{"rib '{name}': the thickness and the depth must be greater than zero"};
inline constexpr Message kLoftTwoSections{"loft '{name}': give at least two sections"};
inline constexpr Message kFilletPickEdge{"fillet '{name}': pick at least one edge"};
inline constexpr Message kChamferPickEdge{"chamfer '{name}': pick at least one edge"};
inline constexpr Message kThroughAllNeedsBody{"'through all' needs a body to cut through"};
inline constexpr Message kThroughAllForCuts{"'{name}': 'through all' is for cuts"};
inline constexpr Message kExtrusionDepth{"the extrusion depth must be greater than zero"};
inline constexpr Message kDraftAngle{"the draft angle must be between 0 and 89 degrees"};
inline constexpr Message kSplinesNotOffset{"splines cannot be offset (draft and ribs need lines and arcs)"};
inline constexpr Message kNoClosedContour{"the sketch has no closed contour to extrude"};
// ... where in a sketch feature a sketch's own refusal stands (before it).
inline constexpr Message kSketchIsEmpty{"the sketch is empty"};
// This heading and the two below stand before a refusal of the sketch. In "sketch of 'Boss': the
// sketch is empty" library_text first replaces "the sketch is empty" (kSketchIsEmpty comes earlier
// in the table) and then this head, so both halves are put in the interface language and Boss is
// kept.
inline constexpr Message kSketchOf{"sketch of '{name}':"};
inline constexpr Message kPathOf{"path of '{name}':"};
inline constexpr Message kSectionOf{"section {n} of '{name}':"};
inline constexpr Message kSectionOneContour{"each section must be a single closed contour"};
// ... its copies, planes and axes (after the feature's name).
inline constexpr Message kPatternDirection{"pattern '{name}': give a direction"};
inline constexpr Message kPatternAxisDirection{"pattern '{name}': give an axis direction"};
inline constexpr Message kMirrorPlane{"mirror '{name}': choose the plane x = c (YZ) or y = c (XZ)"};
inline constexpr Message kPlanePointsInLine{"plane '{name}': the three points must not lie on one line"};
inline constexpr Message kPlaneNotYetDefined{"the plane '{name}' is not defined before it is used"};
// Its last piece, "' is not defined before it", is also how the ending of kPlaneNotYetDefined
// starts. The first pieces, "pattern '" here and "the plane '" there, keep the two messages apart.
inline constexpr Message kPatternAxisNotYetDefined{"pattern '{name}': the axis '{axis}' is not defined before it"};
inline constexpr Message kAxisPointsCoincide{"axis '{name}': the two points coincide"};
// ... its holes.
inline constexpr Message kUnknownPlane{"unknown plane '{name}'"};
inline constexpr Message kHoleDiameter{"give the hole diameter"};
inline constexpr Message kHoleFit{"the fit must be close, normal or loose"};
inline constexpr Message kHoleDepth{"the hole depth must be greater than zero"};
// ... the files it imports or is read from ({name}: the file's name).
inline constexpr Message kHolePlace{"place at least one hole: add points to the hole's sketch"};
inline constexpr Message kHoleSize{"unknown hole size '{name}'"};
inline constexpr Message kCannotImport{"cannot import '{ext}' files (use {list})"};
inline constexpr Message kStlNeeds3D{"an STL file describes a closed surface: use a 3D project"};
// The name leads, so find goes back to the start of the line or to the last ": " and keeps blanks
// inside the name: "a b.step contains no solids (only faces): ..." gives a b.step.
// kNoSolidsOrFaces shares "contains no solids" and parts from this text at the bracket.
inline constexpr Message kOnlyFaces{"{name} contains no solids (only faces): use a 2D project or a solid model"};
inline constexpr Message kContainsSolids{"{name} contains solids: use a 3D project"};
inline constexpr Message kFacesNotInPlane{"the faces in {name} must lie in the plane z = 0 for a 2D model"};
inline constexpr Message kNotGeometryFile{"{name} is not a Kelmora geometry file"};
inline constexpr Message kNameControlCharacter{
    "the entry '{key}' holds a control character ({code}); a name is one line of visible text"};
inline constexpr Message kNewerFormat{"{name} was written by a newer Kelmora (format {n})"};
// {n} is followed directly by "D geometry": from "plate is a 3D geometry" the name is plate and n
// is 3. The caller gives the bare digit, without the D.
inline constexpr Message kGeometryOtherDim{"{name} is a {n}D geometry"};
// The user's own materials.
inline constexpr Message kMaterialNeedsName{"a custom material needs a name"};
inline constexpr Message kMaterialNameTaken{"'{name}' is a library material; choose another name"};
// {reason} is carried over untranslated by this entry, since shown_value looks up only {kind} and
// {what}. If it holds a system reason such as "Permission denied", the pass over kOtherTexts,
// which comes after the whole table, puts that part in the interface language.
inline constexpr Message kMaterialsFileUnkept{
    "the user materials file '{path}' holds materials that cannot be read and no copy of it could be kept "
    "({reason}); nothing was changed"};
inline constexpr Message kNoFreeBackupName{"every name for a copy is taken (materials.json.bak to .bak999)"};
inline constexpr Message kMaterialsFileKept{
    "the user materials file held materials that could not be read; a copy of it was kept as '{path}'"};
// Recording a geometry.
inline constexpr Message kGeometryNotFinite{
    "the geometry's coordinates, sizes and angles must be finite numbers, not {value}"};
// Lofts: sections that cannot be joined (after the feature's name).
inline constexpr Message kLoftSectionOpen{"section {n} is not a closed chain of edges"};
inline constexpr Message kLoftSectionNoArea{"section {n} encloses no area"};
inline constexpr Message kLoftSectionsInOnePlane{"sections {a} and {b} lie in one plane; a loft needs them apart"};
inline constexpr Message kLoftSectionsCross{
    "sections {a} and {b} cannot be joined without the solid crossing itself; make them more alike or add a "
    "section between them"};
inline constexpr Message kLoftTwisted{
    "the loft came out twisted; make the sections more alike or add a section between them"};
// Features whose picks or size stop the build ({what}: the feature, as "fillet 'Round'"): the
// design workspace marks the feature the message names.
inline constexpr Message kEdgeNotFound{
    "{what}: edge {n} was not found where it was picked; edit the {what} and pick the edges again"};
// {what} stands twice, so fill needs three values: the feature, the face number, the feature
// again. When the message is shown, replace_all puts the first value in both places, so the two
// must be the same text. A value such as "shell 'Case'" is none of the words in kLibraryWords and
// is kept as it is.
inline constexpr Message kFaceNotFound{
    "{what}: face {n} was not found where it was picked; edit the {what} and pick the faces again"};
inline constexpr Message kEdgeFitsSeveral{
    "{what}: several edges of the part fit edge {n} equally; edit the {what} and pick the edges again"};
// find looks for the ": " that ends a heading from two characters before the matched piece, so the
// colon after the feature itself does not count. In "fillet 'Round': the edges could not be
// rounded ..." the piece stands at 14, no ": " lies before it, and the value is fillet 'Round',
// taken from 0.
inline constexpr Message kEdgesNotRounded{
    "{what}: the edges could not be rounded with this radius; try a smaller radius or fewer edges"};
inline constexpr Message kEdgesNotBevelled{
    "{what}: the edges could not be bevelled by this distance; try a smaller distance or fewer edges"};
inline constexpr Message kWallsNotMade{
    "{what}: the walls could not be made with this thickness; try a thinner wall or other faces to open"};
inline constexpr Message kProfileNotSwept{
    "{what}: the profile could not be swept along the path; try a smaller profile or a path with gentler bends"};
inline constexpr Message kSectionsNotJoined{
    "{what}: no solid could be made through the sections; try sections of simpler shape or farther apart"};
// Reading CAD and STL files.
inline constexpr Message kCouldNotRead{"could not read {name}:"};
inline constexpr Message kNoSolidsOrFaces{"{name} contains no solids or faces"};
inline constexpr Message kNoVolumes{"{name} contains no volumes"};
inline constexpr Message kNoSurfaces{"{name} contains no surfaces"};
inline constexpr Message kNoTriangles{"{name} contains no triangles"};
// ... a STEP file its reader would read in a unit it does not state, or spin on.
inline constexpr Message kStepUnknownUnit{
    "{name}: unknown length unit {unit}; export the part again in millimetres or metres"};
inline constexpr Message kStepLowerCaseUnit{
    "{name}: the length unit {unit} is not written all in capital letters, which the STEP reader skips; export the "
    "part again in millimetres or metres"};
inline constexpr Message kStepNoUnit{
    "{name}: the file states no length unit; export the part again in millimetres or metres"};
inline constexpr Message kStepBadPoint{
    "{name}: the file is damaged: {point} holds a coordinate that is not a finite number"};
// ... an IGES file whose reader would read it in a unit it does not state, or crash on its unit.
inline constexpr Message kIgesUnknownFlag{
    "{name}: unknown length unit flag {flag} (IGES defines 1 to 11); export the part again in millimetres or "
    "metres"};
// Such a message also fits kStepUnknownUnit, whose {unit} would take "name 'XY'" as a whole; a
// message of kIgesUnknownFlag would fit it in the same way. kLibraryMessages therefore lists both
// IGES entries before the STEP one. Keep that order, or the STEP text would be found first and
// part of the sentence left in English.
inline constexpr Message kIgesUnknownName{
    "{name}: unknown length unit name '{unit}'; export the part again in millimetres or metres"};
inline constexpr Message kIgesUnreadable{
    "{name}: the file's global section cannot be read as far as its length unit; export the part again in "
    "millimetres or metres"};
// Takes the name, the open edges and the non-manifold edges. kNotClosedBeforeImport has the same
// values and the same words up to "repair it"; the last piece runs on to the end of the text, so
// each of the two is found only with its own ending.
inline constexpr Message kNotClosedSurface{
    "{name} is not a closed surface ({open} open edges, {nonmanifold} non-manifold edges); repair it in a CAD or "
    "mesh tool first"};
inline constexpr Message kStlShellsTouch{
    "{name}: the closed surfaces that begin at triangles {a} and {b} touch one another (a shared face, edge or "
    "corner, or a face against a face); separate the bodies or join them into one closed surface in a CAD or mesh "
    "tool first"};
inline constexpr Message kStlShellsCross{
    "{name}: the closed surfaces that begin at triangles {a} and {b} cross one another, so the bodies they bound "
    "overlap; separate the bodies or join them into one closed surface in a CAD or mesh tool first"};
inline constexpr Message kStlShellNotFound{
    "the faces of one closed surface of the STL file could not be told from those of the others; import each body "
    "from a file of its own"};
// ... as a part feature refuses it.
inline constexpr Message kNotClosedBeforeImport{
    "{name} is not a closed surface ({open} open edges, {nonmanifold} non-manifold edges); repair it before "
    "importing"};
inline constexpr Message kMeshedUnrepaired{
    "the imported parts were meshed as their files hold them, unrepaired: Gmsh could not close the seams of curved "
    "faces that the repair had left"};
inline constexpr Message kFoldedQuadratic{
    "{n} quadratic elements were folded by curving them onto tight curves (fillets, small holes); their edges "
    "were made straight so they stay valid. A finer mesh there keeps more of the curvature."};
// Files: the system's reasons (after "[Errno n]"), and the readers of JSON text.
inline constexpr Message kNotUtf8{"byte {n}: not UTF-8 text"};
inline constexpr Message kLineColumn{"line {line} column {column}:"};
inline constexpr Message kJsonTooDeep{"nested more than {n} levels deep"};
inline constexpr Message kJsonControlCharacter{"a control character ({code}) that JSON text cannot hold"};
inline constexpr Message kJsonLongNumber{"a whole number of more than {n} digits"};
inline constexpr Message kJsonTooManyValues{"more than {n} values, more than a file of its kind holds"};
// Stored files read or copied ({name}: the file's name as the message shows it).
inline constexpr Message kNotRegularFile{"{name} is not a regular file"};
inline constexpr Message kFileGivesMore{
    "{name}: the file gives more than the {size} bytes its size reports (a file that grows or never ends is not "
    "read)"};
// Word for word the text of kFileGivesMore but for the last word, "copied" instead of "read". The
// piece after {size} reaches to the end of the text, so that one word is enough to keep the two
// apart.
inline constexpr Message kFileGivesMoreCopied{
    "{name}: the file gives more than the {size} bytes its size reports (a file that grows or never ends is not "
    "copied)"};
inline constexpr Message kNoMemoryToRead{"{name}: not enough memory to read it"};
// Called with the name, the size, the text of one of the words below and the maximum. A Word has
// no conversion to std::string_view, so its .text is what can be passed. From "big.json: 900
// bytes, more than a JSON file can have (at most 800 bytes)" find takes big.json, 900, JSON file
// and 800; "JSON file" equals kJsonFile and is shown in the interface language.
inline constexpr Message kFileTooLarge{"{name}: {size} bytes, more than a {kind} can have (at most {max} bytes)"};
inline constexpr Message kNulInPath{"embedded null byte in a file path"};
inline constexpr Message kNulInNamedPath{"embedded null byte in the path {name}"};
// ... the kinds of file they name ({kind}).
inline constexpr Word kAnyFile{"file"};
// The kind words carry no article: kFileTooLarge writes "more than a {kind}" itself. A word that
// needs "an" would not fit there.
inline constexpr Word kJsonFile{"JSON file"};
inline constexpr Word kMshFile{"MSH file"};
inline constexpr Word kDxfFile{"DXF file"};
inline constexpr Word kProjectFile{"project file"};
inline constexpr Word kGeometryFile{"geometry file"};
inline constexpr Word kSettingsFile{"settings file"};
inline constexpr Word kUserMaterialsFile{"user materials file"};
// Mesh files (Gmsh's MSH), after the file's name.
inline constexpr Message kMshNotMsh{"not a Gmsh MSH file (it must begin with $MeshFormat)"};
inline constexpr Message kMshVersion{"MSH version {version} is not supported: save the mesh as MSH 2.2 ASCII"};
inline constexpr Message kMshBinary{"binary MSH files are not supported: save the mesh as MSH 2.2 ASCII"};
// The values are the section's name and then the tag that closes it, such as $EndNodes for the
// nodes. The tag comes last and takes the rest of the line.
inline constexpr Message kMshNoEnd{"section {name} has no {end}"};
// What was found comes first and what the file announced second: 90 nodes under a stated count of
// 100 read "holds 90 nodes instead of 100". fill would not notice the two exchanged.
inline constexpr Message kMshNodeCount{"the $Nodes section holds {n} nodes instead of {count}"};
inline constexpr Message kMshElementCount{"the $Elements section holds {n} elements instead of {count}"};
inline constexpr Message kMshNoNodes{"the file has no $Nodes section"};
inline constexpr Message kMshNoElements{"the file has no elements"};
// "no elements" does not occur in "no 2D or 3D elements", so this message is not mistaken for
// kMshNoElements. It fits a file that does have elements, but only points and lines.
inline constexpr Message kMshNo2D3D{"the file has no 2D or 3D elements"};
inline constexpr Message kMshNegativeNode{"negative node number {n}"};
inline constexpr Message kMshNodeTwice{"node {n} is defined twice"};
inline constexpr Message kMshUndefinedNode{"an element refers to node {n}, which the file does not define"};
inline constexpr Message kMshNodeLacking{"an element refers to node {n}, which the node section lacks"};
inline constexpr Message kMshCellType{"element type {n} is not supported as a cell"};
inline constexpr Message kMshBoundaryType{"element type {n} is not supported in a boundary group"};
inline constexpr Message kMshNameOfCells{
    "the physical group '{name}' of dimension {dim} holds no cells, but a set of cells has that name: rename the "
    "group"};
// ... its tokens, where the reader stands ({what}: the item it reads, a word below, or the
// tag it expects).
inline constexpr Message kMshExpected{"expected {what} (line {line})"};
inline constexpr Message kMshOutOfRange{"{what} out of range (line {line})"};
inline constexpr Message kMshBeyond32Bits{"{what} is beyond 32 bits: {n} (line {line})"};
inline constexpr Message kMshNotFinite{"{what} that is not a finite number (line {line})"};
inline constexpr Message kMshNegative{"negative {what} (line {line})"};
inline constexpr Message kMshUnknownType{"element type {n} is unknown (line {line})"};
inline constexpr Message kMshUnterminatedName{"unterminated physical name (line {line})"};
inline constexpr Word kMshFileType{"the file type"};
inline constexpr Word kMshDataSize{"the data size"};
inline constexpr Word kMshSectionTag{"a section tag"};
inline constexpr Word kMshNameCount{"the number of physical names"};
inline constexpr Word kMshPhysicalDimension{"a physical dimension"};
inline constexpr Word kMshPhysicalTag{"a physical tag"};
inline constexpr Word kMshQuotedName{"a quoted physical name"};
inline constexpr Word kMshNodeTotal{"the number of nodes"};
inline constexpr Word kMshNodeNumber{"a node number"};
inline constexpr Word kMshCoordinate{"a coordinate"};
inline constexpr Word kMshElementTotal{"the number of elements"};
inline constexpr Word kMshElementNumber{"an element number"};
inline constexpr Word kMshElementType{"the element type"};
inline constexpr Word kMshTagCount{"a tag count"};
// Not a duplicate of kMshPhysicalTag: words are compared letter for letter, so "the physical tag"
// and "a physical tag" are two words and two catalogue keys.
inline constexpr Word kMshElementPhysical{"the physical tag"};
inline constexpr Word kMshElementEntity{"the entity tag"};
inline constexpr Word kMshElementTag{"an element tag"};
inline constexpr Word kMshNodeCountWord{"node count"};
inline constexpr Word kMshElementCountWord{"element count"};
inline constexpr Word kMshTagCountWord{"tag count"};

// Solvers: runs that ended unconverged (ConvergenceWarning), after the name of the call that
// ran them ("Elasticity.solve: ...").
inline constexpr Message kIterativeNotConverged{
    "the iterative solver did not converge (relative residual {residual} after {n} iterations)"};
inline constexpr Message kDirectOutOfBalance{
    "the direct solve left the forces out of balance (relative residual {residual})"};
inline constexpr Message kEigenNotConverged{
    "the eigenvalue iterations did not converge after {n} iterations; {found} values were found"};
// Five values in the order n, continuity, momentum, energy, tol, all formatted by the caller. Each
// residual stands behind its own name in the text, so find can tell them apart whatever form the
// numbers are written in.
inline constexpr Message kSteadyFlowNotConverged{
    "the steady flow did not converge within max_iter = {n} iterations (last residuals: continuity {continuity}, "
    "momentum {momentum}, energy {energy}; tol = {tol})"};
// Shares its opening with kSteadyFlowNotConverged up to "(last residual". There an "s:" follows,
// here a blank, so " iterations (last residual " does not occur in the other's message. The
// tolerance stands at the end and takes the rest of the line.
inline constexpr Message kGasSteadyNotConverged{
    "the steady flow did not converge within max_iter = {n} iterations (last residual {residual}); tol = {tol}"};
// Eight values, the first leading the text: from "solve: 3 of 40 time steps ended unconverged ..."
// find takes 3 and 40. The piece behind the first placeholder is only " of ", which may also occur
// on an earlier line; a place where the other pieces do not follow on the same line is passed
// over.
inline constexpr Message kStepsNotConverged{
    "{unconverged} of {n} time steps ended unconverged at max_outer = {outer} outer iterations (the first at step "
    "{first}; the worst ended at continuity {continuity}, momentum {momentum}, energy {energy}; tol = {tol}): their "
    "results lag the flow; raise max_outer or take a smaller dt"};
inline constexpr Message kCourantTooHigh{
    "the Courant number reaches {courant} (dt = {dt} s), more than the time stepping carries accurately (about "
    "{limit}): the flow moves across several cells a step and its unsteadiness is damped or lost; take a smaller dt"};
// ... and the load-stepped runs (elastoplastic, large deflection) and the contact run.
inline constexpr Message kLoadCollapse{
    "collapse at load factor {factor}: the displacement is not determined beyond it"};
inline constexpr Message kPrescribedNotFollowed{
    "the prescribed displacements could not be followed beyond load factor {factor} (driven by displacements "
    "alone, the structure has no limit load: it may buckle there, or the steps are too large)"};
// The factor closes the sentence with no full stop behind it: a stop added to the raised message
// would be taken into the value.
inline constexpr Message kLoadNotCarried{
    "the load could not be carried to the end; the last factor reached is {factor}"};
inline constexpr Message kPlasticOverstressed{
    "mean stresses reach {ratio} times the yield stress: the cells lock (they cannot flow at constant volume) or a "
    "load acts on a point or an edge; the result is not to be trusted"};
// The last entry of kLibraryMessages. {failure} takes the rest of the line as it stands at that
// point, so a reason that is itself an entry, such as kContactCycled, has already been replaced by
// its translation when this one is matched.
inline constexpr Message kContactNotConverged{
    "the contact iterations did not converge after {n} augmentations: {failure}"};

// Drawings: views that cannot be drawn as asked, which the sheet lists as warnings.
inline constexpr Message kHalfSectionNoAxis{
    "the {what} view has no axis of the part and no line of symmetry to split on: it is drawn whole, not in half "
    "section"};
// Here {what} is a view: in "the half section of the front view ..." the value is front, which
// equals kFrontView and is translated before it goes into the sentence.
inline constexpr Message kHalfSectionCutsNothing{
    "the half section of the {what} view would take away no material: it is drawn whole"};
// {label} stands twice and fill counts placeholders, so the label is given twice: "A" and "A" make
// section A-A. find reads the first up to the "-" and the second up to " cuts no material".
inline constexpr Message kSectionCutsNothing{
    "section {label}-{label} cuts no material of the part: it is left out"};
inline constexpr Message kDetailHoldsNothing{"detail {label} holds nothing of its view: it is left out"};
// The view words are everyday ones, but shown_value compares them only with the value of a {what}
// or a {kind}, so a file or a feature called "front" that is carried as {name} keeps its name in
// the window.
inline constexpr Word kFrontView{"front"};
inline constexpr Word kBackView{"back"};
inline constexpr Word kTopView{"top"};
inline constexpr Word kBottomView{"bottom"};
inline constexpr Word kRightView{"right"};
inline constexpr Word kLeftView{"left"};

// Every message above, in the order the window looks for them: a text that holds another
// comes first.
inline constexpr const Message* kLibraryMessages[] = {
    &kStiffnessSingular, &kStiffnessZeroDiagonal, &kSystemMatrixZero, &kStructureNotHeld, &kTemperatureUndefined,
    &kEveryDisplacementFixed, &kModelTooLarge, &kDirectTooLarge, &kDirectNoMemory, &kFoldedCell,
    &kDirectNoAddressSpace, &kDirectNoGroupMemory, &kNoAddressSpace, &kNoGroupMemory,
    &kModalNeedsDensity, &kTransientNeedsDensity,
    &kYoungsModulus, &kPoissonsRatio, &kThickness, &kDensity, &kConductivity, &kFilmCoefficient, &kYieldStress,
    &kHardeningModulus, &kPlasticityNeeds3D, &kLoadHistoryNotFinite, &kFrictionCoefficient, &kContactFacesSame,
    &kContactFaceNoFacets, &kContactFaceNotBoundary, &kContactNoEquilibrium, &kContactCycled, &kCellsInverted, &kLinearCellsLock, &kTargetFaceNoExtent, &kFlowDiverged, &kFlowDivergedIn,
    &kFlowYPlusResolved, &kFlowYPlusWallFunctions, &kFlowWallCellsLean,
    &kPressureMatrixSingular, &kPressureMatrixNotDefinite, &kGmshNotFound, &kGmshPythonMissing, &kGmshTimeout,
    &kGmshReadTimeout, &kGmshSignal, &kGmshExitStatus, &kGmshFailed, &kGmshSurfaceCrosses, &kGmshPatchNotRemeshed, &kNoRegions, &kBoundarySelectsNothing,
    &kReservedDomain, &kReservedBoundary, &kReservedFace, &kReservedEdge, &kReservedPoint, &kGeometryEmpty,
    &kNoShapeAdded, &kDimensionNotPositive, &kDimensionNotFinite, &kAngleNeedsLines, &kDistanceNeedsPoints,
    &kRadiusNeedsRound, &kDiameterNeedsRound, &kSketchNotFinite, &kPickCorner, &kCornerRadiusTooLarge,
    &kFilletTooLarge, &kChamferTooLarge, &kOnlyTrimmable, &kPickOffsetChain, &kPatternTooFew, &kPatternTooMany,
    &kPatternNamedTooMany, &kPolygonTooManySides, &kPolygonTooManyCorners, &kPatternNamedLinear, &kPatternNamedCircular,
    &kRepeatsLaterFeature, &kCounterboreNarrow, &kCountersinkNarrow, &kPatternNoSpacing, &kPatternAngle,
    &kMirrorLineNoLength, &kMirrorNeedsLine, &kLineZeroLength, &kCircleRadius, &kSplineClosedPoints, &kSplinePoints,
    &kPolygonPoint, &kPolygonPoints,
    &kSketchEmpty, &kSketchOpenContour, &kUnknownSketchPlane, &kEntityNumber, &kProfilesCross,
    &kProfileCrossesItself, &kRevolveAxisPoints, &kRevolveCrossesAxis, &kRevolveAngle,
    &kFirstFeatureMakesMaterial,
    &kCadNotExtruded, &kTunnelNoStl, &kTunnelFreeMesh, &kStlOnlyItem, &kGeometryZeroSize, &kSweptMeshOneExtrusion,
    &kFirstShapeAdd, &kSweepPathOneContour, &kRibOpenLine, &kRibSizes, &kLoftTwoSections, &kFilletPickEdge,
    &kChamferPickEdge, &kThroughAllNeedsBody, &kThroughAllForCuts, &kExtrusionDepth, &kDraftAngle,
    &kSplinesNotOffset, &kNoClosedContour, &kSketchIsEmpty, &kSketchOf, &kPathOf, &kSectionOf, &kSectionOneContour, &kPatternDirection, &kPatternAxisDirection, &kMirrorPlane,
    &kPlanePointsInLine, &kPlaneNotYetDefined, &kPatternAxisNotYetDefined, &kAxisPointsCoincide, &kUnknownPlane,
    &kHoleDiameter, &kHoleFit, &kHoleDepth, &kHolePlace, &kHoleSize, &kCannotImport, &kStlNeeds3D, &kOnlyFaces,
    &kContainsSolids, &kFacesNotInPlane, &kNotGeometryFile, &kNameControlCharacter, &kNewerFormat, &kGeometryOtherDim,
    &kMaterialNeedsName, &kMaterialNameTaken, &kMaterialsFileUnkept, &kNoFreeBackupName, &kMaterialsFileKept, &kGeometryNotFinite, &kLoftSectionOpen,
    &kLoftSectionNoArea, &kLoftSectionsInOnePlane, &kLoftSectionsCross, &kLoftTwisted, &kEdgeNotFound,
    &kFaceNotFound, &kEdgeFitsSeveral, &kEdgesNotRounded, &kEdgesNotBevelled, &kWallsNotMade, &kProfileNotSwept,
    &kSectionsNotJoined, &kCouldNotRead,
    &kNoSolidsOrFaces, &kNoVolumes, &kNoSurfaces, &kNoTriangles, &kIgesUnknownFlag, &kIgesUnknownName, &kIgesUnreadable,
    &kStepUnknownUnit, &kStepLowerCaseUnit,
    &kStepNoUnit, &kStepBadPoint, &kNotClosedSurface, &kStlShellsTouch, &kStlShellsCross, &kStlShellNotFound, &kNotClosedBeforeImport, &kMeshedUnrepaired, &kFoldedQuadratic,
    &kNotUtf8, &kLineColumn, &kJsonTooDeep, &kJsonControlCharacter, &kJsonLongNumber, &kJsonTooManyValues, &kNotRegularFile, &kFileGivesMore,
    &kFileGivesMoreCopied, &kNoMemoryToRead, &kFileTooLarge, &kNulInPath, &kNulInNamedPath, &kMshNotMsh, &kMshVersion, &kMshBinary, &kMshNoEnd, &kMshNodeCount,
    &kMshElementCount, &kMshNoNodes, &kMshNoElements, &kMshNo2D3D, &kMshNegativeNode, &kMshNodeTwice, &kMshNameOfCells,
    &kMshUndefinedNode, &kMshNodeLacking, &kMshCellType, &kMshBoundaryType, &kMshExpected, &kMshOutOfRange,
    &kMshBeyond32Bits, &kMshNotFinite, &kMshNegative, &kMshUnknownType, &kMshUnterminatedName,
    &kHalfSectionNoAxis, &kHalfSectionCutsNothing, &kSectionCutsNothing, &kDetailHoldsNothing,
    &kIterativeNotConverged, &kDirectOutOfBalance, &kEigenNotConverged, &kSteadyFlowNotConverged,
    &kGasSteadyNotConverged, &kStepsNotConverged, &kCourantTooHigh, &kLoadCollapse, &kPrescribedNotFollowed,
    &kLoadNotCarried, &kPlasticOverstressed, &kContactNotConverged
};

// Every word above, which the window says in the interface language where a message
// carries it.
inline constexpr const Word* kLibraryWords[] = {
    &kAnyFile, &kJsonFile, &kMshFile, &kDxfFile, &kProjectFile, &kGeometryFile, &kSettingsFile,
    &kUserMaterialsFile, &kMshFileType, &kMshDataSize, &kMshSectionTag, &kMshNameCount, &kMshPhysicalDimension,
    &kMshPhysicalTag, &kMshQuotedName, &kMshNodeTotal, &kMshNodeNumber, &kMshCoordinate, &kMshElementTotal,
    &kMshElementNumber, &kMshElementType, &kMshTagCount, &kMshElementPhysical, &kMshElementEntity,
    &kMshElementTag, &kMshNodeCountWord, &kMshElementCountWord, &kMshTagCountWord, &kFrontView, &kBackView,
    &kTopView, &kBottomView, &kRightView, &kLeftView
};

}  // namespace kx::msg
