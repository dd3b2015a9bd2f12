// Steady heat conduction (Galerkin), with fixed temperatures, heat fluxes, convection and a
// uniform source. 2D models are per metre of depth.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "fe_linalg.hpp"
#include "fe_mesh.hpp"

namespace kx::fe {

struct ConductionSolution {
    MeshPtr mesh;
    std::vector<double> t;           // nodal temperatures (degrees C)
    std::vector<double> nodal_heat;  // K t - f per node: heat supplied by fixed temperatures (W)
    std::map<std::string, double> face_heat;  // per flux or convection set: heat in through it (W)
    std::vector<std::string> fixed_sets;      // the sets given a fixed temperature
    int iterations = 0;
    double residual = 0;
    bool converged = true;

    // Heat flowing into the body through set `name` (W; W per metre of depth in 2D): through
    // its fixed temperatures (when the set was given one) and its heat flux and convection
    // conditions; 0 through an insulated set.
    double heat_in(const std::string& name) const;
};

class Conduction {
public:
    Conduction(MeshPtr mesh, double k);  // conductivity W/(m K)

    void solver(const SolverOptions& opt);
    void set_cancel(CancelFn cancel) { cancel_ = std::move(cancel); }

    void fix(const std::string& name, double t);                    // node or facet set
    void heat_flux(const std::string& name, double q);              // W/m2 into the body
    void convection(const std::string& name, double h, double t_inf);  // W/(m2 K), degrees C
    void source(double q);                                          // W/m3, replaces earlier

    ConductionSolution solve();

private:
    struct Face {
        std::string set;
        double q, h, t_inf;
    };
    MeshPtr mesh_;
    double k_;
    SolverOptions opt_;
    CancelFn cancel_;
    std::vector<double> fixed_;  // per node: temperature or NaN
    std::vector<Face> faces_;
    std::vector<std::string> fixed_sets_;
    double source_ = 0;
};

}  // namespace kx::fe
