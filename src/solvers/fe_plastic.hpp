// Elastoplastic static run: von Mises yield with linear isotropic hardening, small strains.
#pragma once
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "fe_nonlinear.hpp"

namespace kx::fe {

// steps: per factor reached, the numbers of every run and then the cells that have yielded.
struct PlasticSolution : SteppedSolution {
    std::vector<double> von_mises;          // per cell (mean over the cell)
    std::vector<double> eq_plastic_strain;  // per cell (mean over the cell)
    std::vector<double> stress;             // n_cells x 6: xx, yy, zz, yz, xz, xy (cell means)
    // Reaction force (N) of each monitored (node, component), one value per factor reached.
    std::map<std::pair<std::int64_t, int>, std::vector<double>> reaction_history;
    // The forces of the supports at the last factor reached.
    SupportForces supports;
    // The largest mean stress of an integration point beside the yield stress it has reached
    // (magnitudes).
    // Plastic flow bounds the deviatoric stress, not the mean one; but a mean stress many
    // times the yield stress is what elements that lock (cannot flow at constant volume)
    // carry the load with, or a load on a point or an edge.
    double mean_stress_ratio = 0;
    bool overstressed = false;  // mean_stress_ratio above kOverstressed
};

inline constexpr double kOverstressed = 10.0;

// Raises the loads and prescribed displacements of the model through the load factors and
// follows the elastoplastic response: yield stress sy (Pa), hardening modulus h (Pa, slope of
// the yield stress against the equivalent plastic strain; 0 for perfect plasticity). 3D meshes
// and plane strain only. monitor: (node, component 0..dim-1) pairs whose reactions are kept.
// A load that cannot be carried gives converged false and the factors reached, never an error.
// Linear triangles and tetrahedra take their volume change averaged over the cells around
// each node (one value per node), so that they flow at constant volume without locking.
PlasticSolution solve_plastic(Elasticity& model, double sy, const std::vector<double>& factors,
                              double h, const std::vector<std::pair<std::int64_t, int>>& monitor);

// The return of one material point of the run above: from its committed plastic strain ep
// and equivalent plastic strain a, at the total strain eps (six components each: xx, yy, zz,
// yz, xz, xy, engineering shears), the stress sig (tensor components in the same order), the
// tangent D (6 x 6, row-major) the Newton iterations use, and the updated ep_new, a_new.
// Off the yield surface D is the derivative of sig by eps: the elastic one, or the consistent
// tangent of the radial return.
void j2_return(double bulk, double shear, double sy, double h, const double* eps, const double* ep, double a,
               double* sig, double* D, double* ep_new, double& a_new);

}  // namespace kx::fe
