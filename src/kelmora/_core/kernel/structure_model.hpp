// Beam-and-shell structures: 3D frames of two-node Timoshenko members and flat four-node shells
// (a membrane with incompatible modes, the MITC4 plate and a drilling stiffness), six unknowns
// per node (ux, uy, uz, rx, ry, rz), solved static or for natural frequencies over the
// finite-element kernel's linear solvers. Plain C++: no Python types.
//
// Conventions of the results:
// - member end forces are section forces in the member's local axes (x from n1 to n2, y the
//   `up` direction made normal to x, z = x cross y): N (tension positive), Vy, Vz, T, My, Mz,
//   one row for end n1, then one for end n2;
// - shell resultants at the centre in the shell's local axes (e1 along n1 -> n2 in the plane,
//   e3 the normal (n2 - n1) x (n4 - n1), e2 = e3 x e1): N = (Nxx, Nyy, Nxy) per unit length,
//   M = (Mxx, Myy, Mxy) per unit length, the top face at +t/2 along the normal;
//   sigma = N / t +- 6 M / t^2;
// - reactions K u - f at held unknowns, zero elsewhere;
// - mode shapes mass-normalised (phi' M phi = 1), frequencies ascending.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fe_linalg.hpp"
#include "fe_mesh.hpp"

namespace kx::structure {

using Vec3 = std::array<double, 3>;

// area, iy, iz, j, ky, kz (shear area factors: 0 ignores shear deformation in that direction).
using Section = std::array<double, 6>;

// Cross-sections; InputError for dimensions that describe no section.
Section section_rectangle(double h, double b);  // height h along local y, width b along z
Section section_circle(double d);
Section section_tube(double d, double t);
Section section_i(double h, double b, double tw, double tf);

struct Beam {
    std::int64_t n1, n2;
    Section section;
    double E, nu, density;
    Vec3 up, load;  // load: uniform force per unit length, global axes
};

struct Shell {
    std::array<std::int64_t, 4> nodes;
    double thickness, E, nu, density, pressure;  // pressure along the normal
};

struct StaticResult {
    std::vector<double> u;            // nodes x 6
    std::vector<double> reactions;    // nodes x 6
    std::vector<double> beam_forces;  // beams x 2 x 6
    std::vector<double> shell_n, shell_m;             // shells x 3
    std::vector<double> shell_vm_top, shell_vm_bottom;  // shells
    int iterations = 0;
    double residual = 0;
    bool converged = true;
    std::vector<std::string> notes;  // what the caller should know about the answer
};

struct ModalResult {
    std::vector<double> frequency_hz;
    std::vector<std::vector<double>> shapes;  // per mode nodes x 6
    int iterations = 0;
    bool converged = true;
    std::vector<std::string> notes;
};

// Element matrices in local axes, exposed for the tests. Unknowns per node u v w rx ry rz.
using Mat12 = Eigen::Matrix<double, 12, 12>;
using Mat24 = Eigen::Matrix<double, 24, 24>;
using Mat6 = Eigen::Matrix<double, 6, 6>;
using Vec6 = Eigen::Matrix<double, 6, 1>;
Mat12 beam_stiffness_local(const Section& s, double E, double nu, double L);
Mat12 beam_mass_local(const Section& s, double E, double nu, double density, double L);
// Local axes of a member (rows x, y, z); InputError for a zero length or `up` along it.
Eigen::Matrix3d beam_axes(const Vec3& a, const Vec3& b, const Vec3& up, std::size_t index);

// Motion (u, theta) of the free end of a member clamped at the other, under a force and moment
// (F, M) at the free end, all in global axes: R the member's axes, tip the vector from the
// clamped end to the free one. The exact inverse of the member stiffness's free-end block.
Mat6 beam_flexibility(const Section& s, double E, double nu, const Eigen::Matrix3d& R, const Eigen::Vector3d& tip);
// Carries a force and moment (F, M) given at a point q to the point q - r: (F, M + r x F).
Mat6 force_transport(const Eigen::Vector3d& r);

// A run of members joined end to end through inner nodes that nothing else touches (no
// support, no shell, no third member): nodes[0] and nodes.back() are its two distinct ends,
// beams[k] joins nodes[k] and nodes[k + 1].
struct Chain {
    std::vector<std::int64_t> nodes;
    std::vector<std::size_t> beams;
};
// The runs of two members or more; `junction` marks nodes that must stay ends.
std::vector<Chain> find_chains(std::size_t n_nodes, const std::vector<Beam>& beams, const std::vector<char>& junction);

// A run as one element between its ends: K (12 x 12, global axes) and the loads f its inner
// nodes carry to the ends, with what recovering the inner nodes needs.
struct CondensedChain {
    Eigen::Matrix<double, 12, 12> K;
    Eigen::Matrix<double, 12, 1> f;
    Mat6 D, T;                       // stiffness of the run clamped at its first end; rigid carry
    Vec6 d0;                         // far end's motion under the inner loads, clamped at the first
    std::vector<Mat6> flex;          // per member k (1-based), clamped at node k - 1
    std::vector<Vec6> inner_loads;   // per inner node: the loads on it and beyond it
};
// f: the assembled nodal loads (equivalent member loads included), nodes x 6.
CondensedChain condense_chain(const Chain& c, const std::vector<Beam>& beams, const std::vector<double>& xyz,
                              const Eigen::VectorXd& f);
// Fills the inner nodes' motions into u (its ends already solved) and gives, per member k
// (1-based), the force and moment it takes at node k from the rest of the run, global axes.
void recover_chain(const Chain& c, const CondensedChain& cc, const std::vector<double>& xyz, Eigen::VectorXd& u,
                   std::vector<Vec6>& end_force);

struct ShellLocal;
struct ShellCurvature;

class Model {
public:
    // xyz: x, y, z per node, row after row.
    explicit Model(std::vector<double> xyz);

    std::size_t n_nodes() const { return xyz_.size() / 3; }
    // Each throws InputError for node indices outside the model or values of the wrong size.
    void add_beam(const Beam& b);
    void add_shell(const Shell& s);
    void fix(std::int64_t node, int dof, double value);
    void load(std::int64_t node, int dof, double value);
    void set_gravity(const Vec3& g) { gravity_ = g; }
    // "auto" takes the direct solver whenever its factor fits direct_mb, else CG.
    void set_solver(const kx::fe::SolverOptions& o) { opt_ = o; }
    const kx::fe::SolverOptions& solver_options() const { return opt_; }

    std::size_t n_beams() const { return beams_.size(); }
    std::size_t n_shells() const { return shells_.size(); }

    StaticResult solve(const kx::fe::CancelFn& cancel = {});
    ModalResult modal(int n, const kx::fe::CancelFn& cancel = {});

private:
    struct Assembled;
    void check_node(std::int64_t n) const;
    Vec3 node(std::int64_t n) const { return {xyz_[3 * n], xyz_[3 * n + 1], xyz_[3 * n + 2]}; }
    // Global stiffness (and mass when asked) and the load vector.
    // Members marked in `skip` (runs condensed elsewhere) add no stiffness.
    // Asks the run's stop test (kx::fe::stop_point) as it goes.
    void assemble(kx::fe::SpMat* K, kx::fe::SpMat* M, Eigen::VectorXd* f, const std::vector<char>* skip = nullptr) const;
    // Adds the beams' nodal forces K_e u_e to f (both nodes x 6), each formed from the
    // member's own deformation: its far end's motion less the rigid motion of its near end,
    // taken before the member's stiffness multiplies it. The assembled K u loses a smooth
    // motion's small strain to rounding (terms a rigid motion would cancel, up to the cut's
    // fourth power larger than the strain's); this keeps it.
    void add_beam_forces(const Eigen::VectorXd& u, Eigen::VectorXd& f) const;
    // Unknowns left free on the nodes marked in `used`.
    void partition(const std::vector<char>& used, std::vector<int>& keep, std::vector<int>& where,
                   Eigen::VectorXd& uc) const;
    std::vector<char> used_nodes() const;
    // Each shell's tie and bend (ShellLocal) from the surface the shells follow, and a shell's
    // own geometry with them.
    std::vector<ShellCurvature> shell_surface() const;
    ShellLocal shell_geometry(std::size_t e, const std::vector<ShellCurvature>& surface) const;
    // Notes on shells warped past kShellWarpLimit (none when there are none).
    std::vector<std::string> shell_notes() const;

    std::vector<double> xyz_;
    std::vector<Beam> beams_;
    std::vector<Shell> shells_;
    std::map<std::pair<std::int64_t, int>, double> fixed_;
    std::vector<std::pair<std::int64_t, int>> fixed_order_;
    std::map<std::pair<std::int64_t, int>, double> loads_;
    Vec3 gravity_{0, 0, 0};
    kx::fe::SolverOptions opt_;
};

// Shell element in its own plane: local node coordinates (x, y), stiffness and the centre's
// resultant operators, exposed for the tests. A warped quad (corners off one plane) is worked
// on its mean plane: z holds each corner's offset along the normal (0 for a flat one, and
// below rounding noise), warp the largest offset over the shortest edge (about a quarter of
// the angle, in radians, that a twisted quad turns through).
// tie is the share of the stretch that normal motion gives on a warped quad's twisted surface
// that is tied to its edges (see membrane_b): 1 where the surface the mesh follows is curved
// both ways alike (a sphere), 0 where it is curved one way only (a cylinder); bend the sum of
// the squares of that surface's curvatures (1 / R^2 on a cylinder of radius R, 2 / R^2 on a
// sphere), which sets the drilling penalty of thick curved shells. The model sets both from the surface's normals
// (shell_curvature); a lone quad keeps tie 1 and bend 0.
struct ShellLocal {
    Eigen::Matrix3d axes;                // rows e1, e2, e3
    std::array<std::array<double, 2>, 4> xy;
    std::array<double, 4> z{0, 0, 0, 0};
    double area = 0, warp = 0, tie = 1, bend = 0;
};
ShellLocal shell_local(const std::array<Vec3, 4>& x, std::size_t index);
// The curvature of the surface whose normals at the quad's corners are given (any length,
// global axes), from the normals' turning over the quad: roundness K / H^2 (the product of the
// curvatures over the square of their mean: 1 on a sphere, 0 on a cylinder, held within 0 to
// 1, 0 where the normals do not turn) and bend, the sum of the curvatures' squares.
struct ShellCurvature {
    double roundness = 0, bend = 0;
};
ShellCurvature shell_curvature(const ShellLocal& g, const std::array<Eigen::Vector3d, 4>& normals);
// Stiffness of the element on its real corners: the flat element's, projected so that no rigid
// motion of the warped corners strains it (identical to the flat element's when flat).
Mat24 shell_stiffness_local(const ShellLocal& g, double t, double E, double nu);
// The projector P = I - Psi (Psi' W Psi)^-1 Psi' W: Psi the six rigid motions of the real
// corners (rotations turn the nodal rotations too), W weighs rotations by the element's area
// against translations. Strains and stresses are those of P u; the identity when flat.
Mat24 shell_projector(const ShellLocal& g);
// The taper of a shell against the taper its membrane bears in in-plane bending (above 1:
// beyond): as for quad4 cells, tan(taper) times the quad's length across the tapered pair of
// edges over their own length up to 0.22 (MacNeal's beam of six trapezoids of 45 degrees
// bends 0.05 of the reference in plane). The note on them is given when such shells hold a
// tenth of the shells' strain energy.
double shell_taper_use(const ShellLocal& g);
// The strain energy of the shell, local unknowns ul, when its membrane bends in its plane
// (the part of its membrane energy that varies over the quad at least a quarter of it); 0
// when it does not.
double shell_bends_in_plane(const ShellLocal& g, double t, double E, double nu, const Eigen::Matrix<double, 24, 1>& ul);
// Warp (ShellLocal::warp) past which the element is reported as warped beyond what it holds.
constexpr double kShellWarpLimit = 0.07;

}  // namespace kx::structure
