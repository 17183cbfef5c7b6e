// SPDX-License-Identifier: GPL-3.0-or-later
// A disk that fills up or turns read-only under a running program, for
// machines where a test may not mount a small file system of its own.
// Loaded with LD_PRELOAD into the program under test:
//   SONDALIS_PANNE_DOSSIER  the folder that misbehaves (an absolute, resolved path)
//   SONDALIS_PANNE_ETAT     a file whose first word, read at each call, says how:
//                           ENOSPC  writes into files of the folder fail (nothing written);
//                           EROFS   every open for writing, write, rename or removal there fails;
//                           anything else, or no file: the folder behaves.
// Only the calls a program makes itself go through here (libc's own internal
// calls, such as stdio's buffered writes, do not).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {

enum { SAIN = 0, PLEIN, LECTURE_SEULE };

static int Etat(void) {
    const char* f = getenv("SONDALIS_PANNE_ETAT");
    if (!f) return SAIN;
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, f, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SAIN;
    char mot[16] = {0};
    const long n = syscall(SYS_read, fd, mot, sizeof mot - 1);
    syscall(SYS_close, fd);
    if (n <= 0) return SAIN;
    if (strncmp(mot, "ENOSPC", 6) == 0) return PLEIN;
    if (strncmp(mot, "EROFS", 5) == 0) return LECTURE_SEULE;
    return SAIN;
}

// The path is in the folder (relative paths from dirfd or the working directory).
static int Dedans(int dirfd, const char* chemin) {
    const char* dossier = getenv("SONDALIS_PANNE_DOSSIER");
    if (!dossier || !chemin) return 0;
    char complet[4096];
    if (chemin[0] == '/') {
        snprintf(complet, sizeof complet, "%s", chemin);
    } else {
        char base[4096];
        if (dirfd == AT_FDCWD) {
            if (!getcwd(base, sizeof base)) return 0;
        } else {
            char lien[64];
            snprintf(lien, sizeof lien, "/proc/self/fd/%d", dirfd);
            const ssize_t n = readlink(lien, base, sizeof base - 1);
            if (n <= 0) return 0;
            base[n] = 0;
        }
        // A path too long to hold is not one of the folder's.
        if (snprintf(complet, sizeof complet, "%s/%s", base, chemin) >= static_cast<int>(sizeof complet)) return 0;
    }
    const size_t l = strlen(dossier);
    return strncmp(complet, dossier, l) == 0 && (complet[l] == '/' || complet[l] == 0);
}

static int DescripteurDedans(int fd) {
    char lien[64], cible[4096];
    snprintf(lien, sizeof lien, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(lien, cible, sizeof cible - 1);
    if (n <= 0) return 0;
    cible[n] = 0;
    return Dedans(AT_FDCWD, cible);
}

static int PourEcrire(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0; }

// The libc function this one stands in front of.
#define REEL(nom) static const auto reel_##nom = reinterpret_cast<decltype(&::nom)>(dlsym(RTLD_NEXT, #nom))

static int RefusOuverture(int dirfd, const char* chemin, int flags) {
    if (!PourEcrire(flags) || !Dedans(dirfd, chemin)) return 0;
    if (Etat() == LECTURE_SEULE) {
        errno = EROFS;
        return 1;
    }
    return 0;
}

// The mode argument of an open call, which comes only with O_CREAT or O_TMPFILE.
#define MODE_OUVERTURE(flags, mode)          \
    mode_t mode = 0;                         \
    if ((flags) & (O_CREAT | O_TMPFILE)) {   \
        va_list a;                           \
        va_start(a, flags);                  \
        mode = va_arg(a, mode_t);            \
        va_end(a);                           \
    }

int openat(int dirfd, const char* chemin, int flags, ...) {
    REEL(openat);
    MODE_OUVERTURE(flags, mode);
    if (RefusOuverture(dirfd, chemin, flags)) return -1;
    return reel_openat(dirfd, chemin, flags, mode);
}

int open(const char* chemin, int flags, ...) {
    MODE_OUVERTURE(flags, mode);
    return openat(AT_FDCWD, chemin, flags, mode);
}

int open64(const char* chemin, int flags, ...) {
    MODE_OUVERTURE(flags, mode);
    return openat(AT_FDCWD, chemin, flags, mode);
}

int openat64(int dirfd, const char* chemin, int flags, ...) {
    MODE_OUVERTURE(flags, mode);
    return openat(dirfd, chemin, flags, mode);
}

static int RefusFopen(const char* chemin, const char* mode) {
    const int ecrit = std::strpbrk(mode, "wa+") != nullptr;
    return RefusOuverture(AT_FDCWD, chemin, ecrit ? O_WRONLY : O_RDONLY);
}

FILE* fopen(const char* chemin, const char* mode) {
    REEL(fopen);
    if (RefusFopen(chemin, mode)) return nullptr;
    return reel_fopen(chemin, mode);
}

FILE* fopen64(const char* chemin, const char* mode) {
    REEL(fopen64);
    if (RefusFopen(chemin, mode)) return nullptr;
    return reel_fopen64(chemin, mode);
}

ssize_t write(int fd, const void* octets, size_t n) {
    REEL(write);
    if (fd > 2 && n > 0) {
        const int etat = Etat();
        if (etat != SAIN && DescripteurDedans(fd)) {
            errno = etat == PLEIN ? ENOSPC : EROFS;
            return -1;
        }
    }
    return reel_write(fd, octets, n);
}

static int RefusChangement(int dirfd1, const char* a, int dirfd2, const char* b) {
    if (Etat() != LECTURE_SEULE) return 0;
    if (!Dedans(dirfd1, a) && !(b && Dedans(dirfd2, b))) return 0;
    errno = EROFS;
    return 1;
}

int rename(const char* a, const char* b) {
    REEL(rename);
    if (RefusChangement(AT_FDCWD, a, AT_FDCWD, b)) return -1;
    return reel_rename(a, b);
}

int renameat(int da, const char* a, int db, const char* b) {
    REEL(renameat);
    if (RefusChangement(da, a, db, b)) return -1;
    return reel_renameat(da, a, db, b);
}

int unlink(const char* a) {
    REEL(unlink);
    if (RefusChangement(AT_FDCWD, a, AT_FDCWD, nullptr)) return -1;
    return reel_unlink(a);
}

int ftruncate(int fd, off_t l) {
    REEL(ftruncate);
    if (Etat() == LECTURE_SEULE && DescripteurDedans(fd)) {
        errno = EROFS;
        return -1;
    }
    return reel_ftruncate(fd, l);
}

}  // extern "C"
