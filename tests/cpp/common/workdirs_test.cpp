#include "kx_workdirs.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace kx::parity;

namespace {

// The id of a process that has ended (and been collected).
long long ended_pid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

struct Tmp {
  fs::path dir = fs::temp_directory_path() / ("kx_workdir_" + std::to_string(getpid()));
  Tmp() { fs::create_directories(dir); }
  ~Tmp() { fs::remove_all(dir); }
  fs::path folder(const std::string& name) {
    fs::create_directories(dir / name / "mesh");
    std::ofstream(dir / name / "mesh" / "part.msh") << "x";
    return dir / name;
  }
};

}  // namespace

TEST(WorkFolders, OnlyThoseOfEndedRunsAreRemoved) {
  Tmp t;
  const fs::path ours = t.folder("kelmora_gui_ours"), dead = t.folder("kelmora_gui_dead"),
                 alive = t.folder("kelmora_gui_alive"), unmarked = t.folder("kelmora_gui_unmarked"),
                 garbled = t.folder("kelmora_gui_garbled"), other = t.folder("other_dead");
  const long long gone = ended_pid();
  ASSERT_TRUE(mark_work_folder(ours.string(), gone));  // kept however it is marked
  ASSERT_TRUE(mark_work_folder(dead.string(), gone));
  ASSERT_TRUE(mark_work_folder(alive.string(), getpid()));
  ASSERT_TRUE(mark_work_folder(other.string(), gone));  // not a work folder by its name
  std::ofstream(garbled / kOwnerFile) << "not a number";
  // A link named like a work folder is never followed or removed.
  fs::create_directory_symlink(dead, t.dir / "kelmora_gui_link");

  EXPECT_EQ(sweep_dead_work_folders(t.dir.string(), "kelmora_gui_", ours.string()), 1);
  EXPECT_FALSE(fs::exists(dead));
  for (const fs::path& p : {ours, alive, unmarked, garbled, other}) EXPECT_TRUE(fs::exists(p / "mesh" / "part.msh")) << p;
  EXPECT_TRUE(fs::is_symlink(t.dir / "kelmora_gui_link"));
  // Nothing to do: a missing temporary folder, or nothing left to remove.
  EXPECT_EQ(sweep_dead_work_folders((t.dir / "missing").string(), "kelmora_gui_", ""), 0);
  EXPECT_EQ(sweep_dead_work_folders(t.dir.string(), "kelmora_gui_", ours.string()), 0);
}

#ifdef __linux__
TEST(WorkFolders, ProgramsLeftWorkingInADeadRunsFolderAreEnded) {
  Tmp t;
  const fs::path dead = t.folder("kelmora_gui_dead");
  ASSERT_TRUE(mark_work_folder(dead.string(), ended_pid()));
  // A gmsh the dead run had started, still at work in a folder of its work folder, and a
  // shell someone opened there.
  const fs::path gmsh = t.dir / "gmsh";
  fs::create_symlink("/bin/sleep", gmsh);
  auto start = [&](const char* file, const char* argv0) {
    const pid_t child = fork();
    if (child == 0) {
      if (chdir((dead / "mesh").c_str()) == 0) execl(file, argv0, "600", static_cast<char*>(nullptr));
      _exit(127);
    }
    return child;
  };
  const pid_t child = start(gmsh.c_str(), gmsh.c_str()), shell = start("/bin/sleep", "sleep");
  // Until both work in the folder (after their chdir).
  for (pid_t p : {child, shell})
    for (int i = 0; i < 500; ++i) {
      std::error_code ec;
      if (fs::read_symlink("/proc/" + std::to_string(p) + "/cwd", ec) == dead / "mesh") break;
      usleep(10000);
    }
  EXPECT_EQ(sweep_dead_work_folders(t.dir.string(), "kelmora_gui_", ""), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_EQ(waitpid(shell, &status, WNOHANG), 0);  // still running
  kill(shell, SIGKILL);
  waitpid(shell, &status, 0);
}
#endif

TEST(WorkFolders, MarkingAFolderThatIsGoneFails) {
  EXPECT_FALSE(mark_work_folder("/nonexistent/kelmora_gui_x", 1));
}
