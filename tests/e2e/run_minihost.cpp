/*
 * Starts the minihost program with posix_spawn, with its standard input, output and error on three
 * pipes. One poll loop then writes the input and drains both outputs together, so that neither
 * process stalls on a full pipe. The loop ends when both outputs reach end of file (or output was
 * closed at stopAfter bytes) and the input is written or abandoned. Only then is the child reaped.
 */
#include "run_minihost.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

// Cuts at each '\n'. A final newline yields no empty last element, but an inner blank line does:
// "a\n\nb\n" gives {"a", "", "b"}, and empty text gives an empty vector.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

}  // namespace

std::vector<std::string> MinihostRun::lines() const { return split(out); }
std::vector<std::string> MinihostRun::errLines() const { return split(err); }

MinihostRun run_minihost(const std::vector<std::string>& args, const std::string& input, size_t stopAfter) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  // File actions run in order, so the dup2 copies exist before these closes and the child keeps
  // only 0, 1 and 2. If its copy of the input pipe's write end stayed open, its standard input
  // would never reach end of file.
  for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
    posix_spawn_file_actions_addclose(&actions, fd);

  std::vector<std::string> storage;
  storage.push_back(MINIHOST_PATH);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid;
  const int rc = posix_spawn(&pid, MINIHOST_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends; otherwise reads on the output pipes would never return 0.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) throw std::runtime_error(std::string("spawn: ") + std::strerror(rc));

  MinihostRun run;
  size_t written = 0;
  int inFd = inPipe[1];
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen || inFd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        // Writes may be partial: with 10 bytes and a first write of 6, the next starts at offset
        // 6. A failed or zero write abandons the rest.
        const ssize_t w = write(inFd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w <= 0 || written == input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buffer[4096];
      const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      std::string& target = fds[i].fd == outPipe[0] ? run.out : run.err;
      if (r > 0) {
        target.append(buffer, static_cast<size_t>(r));
        // Closing the read end makes the child's next write fail, as after head exits. out may
        // pass stopAfter by up to one read of 4096 bytes.
        if (stopAfter > 0 && fds[i].fd == outPipe[0] && run.out.size() >= stopAfter) {
          close(outPipe[0]);
          outOpen = false;
        }
      } else if (fds[i].fd == outPipe[0]) {
        outOpen = false;
      } else {
        errOpen = false;
      }
    }
  }
  // out reaches stopAfter only where that close was already made, so the descriptor is not closed
  // twice.
  if (stopAfter == 0 || run.out.size() < stopAfter) close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal reports 128 plus the signal number, as shells do: SIGPIPE (13)
  // gives 141.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}
