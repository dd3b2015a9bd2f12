// Geometry of boundary facets: shape functions of the facet types, exact (isoparametric)
// measures by Gauss quadrature, and centroids, normals and measures from the corners.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kx::runner::facets {

// The three-point Gauss-Legendre rule on [-1, 1].
extern const double kGaussPoints[3];
extern const double kGaussWeights[3];

// Shape functions of a facet type at (xi, eta), in Gmsh node order; any type other than
// line2, line3, tri3, tri6 and quad4 gets the nine-node functions.
std::vector<double> shape(const std::string& type, double xi, double eta = 0.0);
// Number of shape functions shape() gives for a type.
std::size_t shape_count(const std::string& type);

// Exact measure of each of m facets whose k node coordinates are X[(f * k + n) * 3 + c];
// k must equal shape_count(type).
void measures(const std::string& type, const double* X, std::size_t m, std::size_t k, double* out);

// Centroid, raw unit normal (right-hand rule, or right of the direction in 2D) and measure
// of m facets from their k corners (k = 2, 3 or 4), coordinates as for measures().
void corner_geometry(const double* X, std::size_t m, std::size_t k, double* centroids, double* normals,
                     double* sizes);

// Integral over m facets of a field given at their k corners (v[f * k + i]): the sum of each
// facet's corner measure (as corner_geometry) times the mean of its corner values.
double corner_integral(const double* X, const double* v, std::size_t m, std::size_t k);

// Corners by facet type name; 0 for a name that is not a facet type.
std::size_t corner_count(const std::string& type);

}  // namespace kx::runner::facets
