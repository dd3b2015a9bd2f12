// Work folders in the system's temporary folder (the desktop program's, its gmsh runs'):
// each names the process of its run, so that a later run can remove those of runs that were
// killed outright (no quit command, no exit handler) and left them behind.
#pragma once

#include <string>

namespace kx::parity {

// The name of the file in a work folder that holds its run's process id.
inline constexpr const char* kOwnerFile = ".owner";

// The beginnings of the work folders' names: the desktop program's own, its meshing runs',
// its CAD imports', its drawings' surface meshing, and the meshes the window keeps of a part's
// edges and of its solid preview. The program sweeps all of them.
inline constexpr const char* kWorkFolderPrefixes[] = {"kelmora_gui_", "kelmora_geo_", "kelmora_cad_",
                                                      "kelmora_draw_", "keledges_", "kelpreview_"};

// Writes pid into folder's owner file; false when it cannot be written.
bool mark_work_folder(const std::string& folder, long long pid);

// Removes the folders in tmp whose names start with prefix, other than keep, that this user
// owns (real folders, not links) and whose owner file names a process that no longer exists
// (on POSIX systems; elsewhere nothing is removed), after ending this user's gmsh still working
// in them (on Linux: the gmsh a killed run had started). Folders without a readable
// owner file are left alone. Returns how many were removed.
int sweep_dead_work_folders(const std::string& tmp, const std::string& prefix, const std::string& keep);

}  // namespace kx::parity
