// Coincident point groups and the walk that chains edges into open and closed contours.
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "sketch2d.hpp"

namespace kx::sketch {

// Union by parent links, where -1 marks a root. The root of a link's second point goes under that
// of its first: with n = 4, links (0, 1) and (2, 1) give {2, 2, 2, 3}. Links must hold indices
// from 0 to n - 1.
std::vector<int> merge_groups(int n, const std::vector<std::pair<int, int>>& links) {
  std::vector<int> parent(n, -1);
  auto find = [&](int a) {
    while (parent[a] >= 0 && parent[a] != a) a = parent[a];
    return a;
  };
  for (auto [x, y] : links) {
    const int a = find(x), b = find(y);
    if (a != b) parent[b] = a;
  }
  std::vector<int> rep(n);
  for (int i = 0; i < n; ++i) rep[i] = find(i);
  return rep;
}

Chains walk_edges(const std::vector<std::pair<int, int>>& edges) {
  // Nodes in order of first appearance, each with the edge ends that meet there.
  std::vector<int> nodes;
  std::unordered_map<int, std::vector<int>> adj;
  // An edge from a node to itself is entered twice there, so it counts as two ends and comes out
  // as a closed chain.
  auto add = [&](int node, int k) {
    auto [it, fresh] = adj.try_emplace(node);
    if (fresh) nodes.push_back(node);
    it->second.push_back(k);
  };
  for (size_t k = 0; k < edges.size(); ++k) {
    add(edges[k].first, static_cast<int>(k));
    add(edges[k].second, static_cast<int>(k));
  }
  // With at most two ends per node, the walk below never has to choose between branches.
  for (int node : nodes)
    if (adj[node].size() >= 3)
      throw std::invalid_argument(std::to_string(adj[node].size()) +
                                  " sketch lines meet at one point: a contour must not branch");

  std::vector<bool> used(edges.size(), false);
  // Follows unused edges from node, recording whether each is traversed from its first end. Edges
  // (0, 1), (2, 1), (2, 3) walked from 0 give forward, backward, forward.
  auto walk = [&](int k, int node) {
    Chain chain;
    while (k >= 0 && !used[k]) {
      used[k] = true;
      const auto [a, b] = edges[k];
      const bool forward = a == node;
      chain.emplace_back(k, forward);
      node = forward ? b : a;
      k = -1;
      for (int e : adj[node])
        if (!used[e]) {
          k = e;
          break;
        }
    }
    return chain;
  };

  // Open chains go first, from their loose ends; starting at a middle edge would split them. What
  // remains unused afterwards can only be loops.
  Chains out;
  for (int node : nodes) {
    const auto& ends = adj[node];
    if (ends.size() == 1 && !used[ends[0]]) out.open.push_back(walk(ends[0], node));
  }
  for (size_t k = 0; k < edges.size(); ++k)
    if (!used[k]) out.closed.push_back(walk(static_cast<int>(k), edges[k].first));
  return out;
}

}  // namespace kx::sketch
