/* The start-up program at the head of the PELORIN AppImage.
 *
 * The file is this ELF executable followed directly by a SquashFS image of the application
 * folder. The program finds where its own ELF ends, mounts the image found there read-only
 * through FUSE 3 (squashfuse's low-level file system, linked in statically, so nothing but the C
 * library is needed to get this far) and replaces itself with the folder's AppRun. Where FUSE
 * is missing (no /dev/fuse, no fusermount3, a container), it extracts the image to a private
 * temporary folder instead, runs AppRun there and removes the folder when the program ends.
 *
 *   --appimage-extract [DIR]   write the image's files to DIR (default ./squashfs-root)
 *   --appimage-extract-and-run run without FUSE (also APPIMAGE_EXTRACT_AND_RUN=1)
 *   --appimage-offset          print where the image begins
 *
 * AppRun sees APPIMAGE (this file's absolute path), APPDIR (the mounted or extracted folder),
 * ARGV0 (how this file was called) and OWD (the working directory at start).
 */
#define _GNU_SOURCE
/* First: its configuration header sets feature macros that the system headers then honour. */
#include "ll.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

/* The image is compressed with zstd; squashfuse's other decompressors are never reached. These
 * stand in for them so the program needs no LZO or LZ4 library. */
int lzo1x_decompress_safe(const unsigned char* src, unsigned long src_len, unsigned char* dst,
                          unsigned long* dst_len, void* wrk);
int lzo1x_decompress_safe(const unsigned char* src, unsigned long src_len, unsigned char* dst,
                          unsigned long* dst_len, void* wrk) {
  (void)src, (void)src_len, (void)dst, (void)dst_len, (void)wrk;
  return -1;
}
int LZ4_decompress_safe(const char* src, char* dst, int compressed_size, int dst_capacity);
int LZ4_decompress_safe(const char* src, char* dst, int compressed_size, int dst_capacity) {
  (void)src, (void)dst, (void)compressed_size, (void)dst_capacity;
  return -1;
}

static const char kName[] = "pelorin";

static void fail(const char* what) {
  fprintf(stderr, "%s: %s\n", kName, what);
}

/* Where the ELF part of `path` ends: the furthest of its section header table, its sections
 * and its segments. Returns -1 unless a whole SquashFS image follows there. */
static off_t elf_end(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  Elf64_Ehdr eh;
  off_t end = -1;
  if (pread(fd, &eh, sizeof eh, 0) != (ssize_t)sizeof eh || memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64) {
    close(fd);
    return -1;
  }
  end = (off_t)(eh.e_shoff + (Elf64_Off)eh.e_shentsize * eh.e_shnum);
  for (int i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh;
    if (pread(fd, &sh, sizeof sh, (off_t)(eh.e_shoff + (Elf64_Off)i * eh.e_shentsize)) != (ssize_t)sizeof sh) break;
    if (sh.sh_type != SHT_NOBITS && (off_t)(sh.sh_offset + sh.sh_size) > end) end = (off_t)(sh.sh_offset + sh.sh_size);
  }
  for (int i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    if (pread(fd, &ph, sizeof ph, (off_t)(eh.e_phoff + (Elf64_Off)i * eh.e_phentsize)) != (ssize_t)sizeof ph) break;
    if ((off_t)(ph.p_offset + ph.p_filesz) > end) end = (off_t)(ph.p_offset + ph.p_filesz);
  }
  /* The image must be whole: its superblock says how many bytes it uses. */
  unsigned char sb[48];
  struct stat st;
  if (pread(fd, sb, sizeof sb, end) != (ssize_t)sizeof sb || memcmp(sb, "hsqs", 4) != 0 || fstat(fd, &st) != 0) {
    end = -1;
  } else {
    uint64_t used = 0;
    for (int i = 7; i >= 0; --i) used = (used << 8) | sb[40 + i];
    if ((uint64_t)st.st_size < (uint64_t)end + used) end = -1;
  }
  close(fd);
  return end;
}

/* A temporary folder of this user: $TMPDIR or /tmp, then `prefix` and six random letters. */
static char* make_temp_dir(const char* prefix) {
  const char* base = getenv("TMPDIR");
  if (!base || !*base) base = "/tmp";
  char* dir = NULL;
  if (asprintf(&dir, "%s/%sXXXXXX", base, prefix) < 0) return NULL;
  if (!mkdtemp(dir)) {
    free(dir);
    return NULL;
  }
  return dir;
}

/* ---- Extraction --------------------------------------------------------------------------- */

static int safe_relative(const char* path) {
  if (!*path || path[0] == '/') return 0;
  for (const char* p = path; *p;) {
    const char* slash = strchr(p, '/');
    size_t n = slash ? (size_t)(slash - p) : strlen(p);
    if (n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) return 0;
    p += n;
    if (*p == '/') ++p;
  }
  return 1;
}

static int write_file(sqfs* fs, sqfs_inode* inode, const char* path, mode_t mode) {
  int out = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return -1;
  static char buf[1 << 17];
  sqfs_off_t size = (sqfs_off_t)inode->xtra.reg.file_size;
  for (sqfs_off_t at = 0; at < size;) {
    sqfs_off_t want = size - at < (sqfs_off_t)sizeof buf ? size - at : (sqfs_off_t)sizeof buf;
    if (sqfs_read_range(fs, inode, at, &want, buf) != SQFS_OK || want <= 0) {
      close(out);
      return -1;
    }
    for (sqfs_off_t done = 0; done < want;) {
      ssize_t n = write(out, buf + done, (size_t)(want - done));
      if (n < 0) {
        if (errno == EINTR) continue;
        close(out);
        return -1;
      }
      done += n;
    }
    at += want;
  }
  if (fchmod(out, mode & 07777) != 0 || close(out) != 0) return -1;
  return 0;
}

/* Writes every file, folder and link of the image at `offset` of `image` below `dest`. */
static int extract(const char* image, off_t offset, const char* dest) {
  sqfs fs;
  if (sqfs_open_image(&fs, image, (size_t)offset) != SQFS_OK) {
    fail("the file system image inside this file cannot be read");
    return -1;
  }
  if (mkdir(dest, 0755) != 0 && errno != EEXIST) {
    fail("the folder to extract to cannot be made");
    sqfs_destroy(&fs);
    return -1;
  }
  int rc = 0;
  sqfs_traverse trv;
  sqfs_err err = sqfs_traverse_open(&trv, &fs, sqfs_inode_root(&fs));
  if (err != SQFS_OK) rc = -1;
  while (rc == 0 && sqfs_traverse_next(&trv, &err)) {
    if (trv.dir_end) continue;
    if (!safe_relative(trv.path)) {
      fail("the image names a path outside its folder");
      rc = -1;
      break;
    }
    sqfs_inode inode;
    if (sqfs_inode_get(&fs, &inode, sqfs_dentry_inode(&trv.entry)) != SQFS_OK) {
      rc = -1;
      break;
    }
    char* path = NULL;
    if (asprintf(&path, "%s/%s", dest, trv.path) < 0) {
      rc = -1;
      break;
    }
    const mode_t mode = inode.base.mode;
    if (S_ISDIR(mode)) {
      if (mkdir(path, (mode & 0777) | 0700) != 0 && errno != EEXIST) rc = -1;
    } else if (S_ISREG(mode)) {
      if (write_file(&fs, &inode, path, mode) != 0) rc = -1;
    } else if (S_ISLNK(mode)) {
      char target[PATH_MAX + 1];
      size_t size = sizeof target;
      if (sqfs_readlink(&fs, &inode, target, &size) != SQFS_OK || symlink(target, path) != 0) rc = -1;
    }
    /* Devices, fifos and sockets have no place in an application folder: skipped. */
    if (rc != 0) {
      fprintf(stderr, "%s: could not extract %s: %s\n", kName, trv.path, strerror(errno));
    }
    free(path);
  }
  if (err != SQFS_OK) rc = -1;
  sqfs_traverse_close(&trv);
  sqfs_destroy(&fs);
  return rc;
}

static int remove_tree(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : -1;
  if (!S_ISDIR(st.st_mode)) return unlink(path);
  chmod(path, 0700);
  /* No shell: a child `rm`, which every system has. */
  pid_t pid = fork();
  if (pid == 0) {
    execlp("rm", "rm", "-rf", "--", path, (char*)NULL);
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

/* ---- Running ------------------------------------------------------------------------------ */

static void set_environment(const char* self, const char* appdir, const char* argv0) {
  setenv("APPIMAGE", self, 1);
  setenv("APPDIR", appdir, 1);
  setenv("ARGV0", argv0, 1);
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd)) setenv("OWD", cwd, 1);
}

static char* apprun_path(const char* appdir) {
  char* path = NULL;
  if (asprintf(&path, "%s/AppRun", appdir) < 0) return NULL;
  return path;
}

static pid_t g_child = -1;

static void forward_signal(int sig) {
  if (g_child > 0) kill(g_child, sig);
}

/* Extracts to a fresh temporary folder, runs AppRun there as a child (passing termination
 * signals on, so the program still gets to deliver what it must before it ends), then removes
 * the folder. Returns the child's exit status. */
static int extract_and_run(const char* self, off_t offset, int argc, char** argv) {
  char* dir = make_temp_dir(".pelorin-extract.");
  if (!dir) {
    fail("no temporary folder to extract to");
    return 1;
  }
  if (extract(self, offset, dir) != 0) {
    remove_tree(dir);
    return 1;
  }
  set_environment(self, dir, argv[0]);
  char* apprun = apprun_path(dir);
  argv[0] = apprun;
  (void)argc;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = forward_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  const int forwarded[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (size_t i = 0; i < sizeof forwarded / sizeof forwarded[0]; ++i) sigaction(forwarded[i], &sa, NULL);
  g_child = fork();
  if (g_child == 0) {
    execv(apprun, argv);
    fprintf(stderr, "%s: AppRun could not be started: %s\n", kName, strerror(errno));
    _exit(127);
  }
  int status = 0;
  int rc = 1;
  if (g_child > 0) {
    while (waitpid(g_child, &status, 0) < 0 && errno == EINTR) {
    }
    rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
  remove_tree(dir);
  free(apprun);
  free(dir);
  return rc;
}

/* The FUSE server, in a child: serves the image at `mountpoint` until the program (its parent)
 * ends, then unmounts. Tells the parent on `ready` whether the mount worked. */
static void serve(const char* self, off_t offset, const char* mountpoint, int ready, pid_t parent) {
  /* Termination signals wait until FUSE's own handlers are in place, so that the server always
   * unmounts and removes the mount point, however early the program ends. */
  sigset_t stopping, previous;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGTERM);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGHUP);
  sigprocmask(SIG_BLOCK, &stopping, &previous);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) {
    rmdir(mountpoint);
    _exit(0);
  }
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    if (!getenv("PELORIN_RUNTIME_DEBUG")) dup2(null, STDERR_FILENO);
  }
  sqfs_ll* ll = sqfs_ll_open(self, (size_t)offset);
  char ok = '0';
  if (!ll) {
    (void)!write(ready, &ok, 1);
    rmdir(mountpoint);
    _exit(1);
  }
  struct fuse_lowlevel_ops ops;
  memset(&ops, 0, sizeof ops);
  ops.getattr = sqfs_ll_op_getattr;
  ops.opendir = sqfs_ll_op_opendir;
  ops.releasedir = sqfs_ll_op_releasedir;
  ops.readdir = sqfs_ll_op_readdir;
  ops.lookup = sqfs_ll_op_lookup;
  ops.open = sqfs_ll_op_open;
  ops.create = sqfs_ll_op_create;
  ops.release = sqfs_ll_op_release;
  ops.read = sqfs_ll_op_read;
  ops.readlink = sqfs_ll_op_readlink;
  ops.listxattr = sqfs_ll_op_listxattr;
  ops.getxattr = sqfs_ll_op_getxattr;
  ops.forget = sqfs_ll_op_forget;
  ops.statfs = stfs_ll_op_statfs;

  char* fuse_argv[] = {(char*)kName, (char*)"-o", (char*)"ro,nodev,nosuid,fsname=pelorin,subtype=pelorin", NULL};
  struct fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
  sqfs_ll_chan ch;
  if (sqfs_ll_mount(&ch, mountpoint, &args, &ops, sizeof ops, ll) != SQFS_OK) {
    (void)!write(ready, &ok, 1);
    _exit(1);
  }
  ok = '1';
  (void)!write(ready, &ok, 1);
  close(ready);
  if (fuse_set_signal_handlers(ch.session) == 0) {
    sigprocmask(SIG_SETMASK, &previous, NULL);
    fuse_session_loop(ch.session);
    fuse_remove_signal_handlers(ch.session);
  }
  sqfs_ll_unmount(&ch, mountpoint);
  sqfs_ll_destroy(ll);
  rmdir(mountpoint);
  _exit(0);
}

/* Mounts the image and replaces this process with AppRun; returns only when mounting failed. */
static void mount_and_run(const char* self, off_t offset, char** argv) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) return;
  char* mountpoint = make_temp_dir(".mount_pelorin.");
  if (!mountpoint) return;
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) {
    rmdir(mountpoint);
    return;
  }
  const pid_t parent = getpid();
  const pid_t server = fork();
  if (server == 0) {
    close(pipefd[0]);
    serve(self, offset, mountpoint, pipefd[1], parent);
  }
  close(pipefd[1]);
  char ok = '0';
  ssize_t n;
  do {
    n = read(pipefd[0], &ok, 1);
  } while (n < 0 && errno == EINTR);
  close(pipefd[0]);
  if (server < 0 || n != 1 || ok != '1') {
    if (server > 0) waitpid(server, NULL, 0);
    rmdir(mountpoint);
    free(mountpoint);
    return;
  }
  set_environment(self, mountpoint, argv[0]);
  char* apprun = apprun_path(mountpoint);
  argv[0] = apprun;
  execv(apprun, argv);
  fprintf(stderr, "%s: AppRun could not be started: %s\n", kName, strerror(errno));
  kill(server, SIGTERM);
  waitpid(server, NULL, 0);
  exit(127);
}

int main(int argc, char** argv) {
  char self[PATH_MAX];
  ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) {
    fail("cannot find its own file (is /proc mounted?)");
    return 1;
  }
  self[len] = '\0';
  const off_t offset = elf_end(self);
  if (offset < 0) {
    fail("this file carries no application image (it may be damaged or incomplete)");
    return 1;
  }

  if (argc >= 2 && strcmp(argv[1], "--appimage-offset") == 0) {
    printf("%lld\n", (long long)offset);
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "--appimage-extract") == 0) {
    const char* dest = argc >= 3 ? argv[2] : "squashfs-root";
    if (extract(self, offset, dest) != 0) return 1;
    printf("%s\n", dest);
    return 0;
  }
  int extract_only = 0;
  const char* env = getenv("APPIMAGE_EXTRACT_AND_RUN");
  if (env && strcmp(env, "1") == 0) extract_only = 1;
  if (argc >= 2 && strcmp(argv[1], "--appimage-extract-and-run") == 0) {
    extract_only = 1;
    memmove(&argv[1], &argv[2], (size_t)(argc - 1) * sizeof argv[0]);
    --argc;
  }
  if (!extract_only) mount_and_run(self, offset, argv);
  return extract_and_run(self, offset, argc, argv);
}
