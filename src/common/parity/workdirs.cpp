#include "kx_workdirs.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kx::parity {

namespace fs = std::filesystem;

bool mark_work_folder(const std::string& folder, long long pid) {
  std::ofstream f(fs::path(folder) / kOwnerFile, std::ios::trunc);
  f << pid << '\n';
  return static_cast<bool>(f.flush());
}

#ifdef __linux__
// Ends this user's gmsh processes working in folder or below it: the gmsh a killed run had
// started runs on there (its own process is gone, so nothing else would end it). Other
// programs there (a shell someone opened in the folder) are left alone.
void end_programs_within(const fs::path& folder) {
  const std::string root = folder.lexically_normal().string();
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st {};
    if (stat(it->path().c_str(), &st) != 0 || st.st_uid != getuid()) continue;
    std::error_code bad;
    const std::string cwd = fs::read_symlink(it->path() / "cwd", bad).string();
    if (bad || (cwd != root && cwd.rfind(root + "/", 0) != 0)) continue;
    std::string argv0;
    std::getline(std::ifstream(it->path() / "cmdline"), argv0, '\0');
    if (fs::path(argv0).filename().string().rfind("gmsh", 0) != 0) continue;
    kill(static_cast<pid_t>(std::stoll(name)), SIGKILL);
  }
}
#else
void end_programs_within(const fs::path&) {}
#endif

int sweep_dead_work_folders(const std::string& tmp, const std::string& prefix, const std::string& keep) {
#ifdef _WIN32
  (void)tmp, (void)prefix, (void)keep;
  return 0;
#else
  int removed = 0;
  std::error_code ec;
  const fs::path kept = fs::path(keep).lexically_normal();
  for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path p = it->path();
    if (p.filename().string().rfind(prefix, 0) != 0 || p.lexically_normal() == kept) continue;
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
    long long pid = 0;
    {
      std::ifstream f(p / kOwnerFile);
      if (!(f >> pid) || pid <= 0) continue;
    }
    // Alive, or a process this user may not signal (so not ended): kept.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    end_programs_within(p);
    std::error_code gone;
    if (fs::remove_all(p, gone) > 0 && !gone) ++removed;
  }
  return removed;
#endif
}

}  // namespace kx::parity
