#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <sys/mount.h>

namespace testsupport {

// A file system mounted for as long as it lives (a small tmpfs, or a file bound over itself).
// Mounting needs the superuser: failure() says why it did not hold.
class Mount {
  public:
    Mount(const QString& source, const QString& target, const char* type, unsigned long flags,
          const QByteArray& options = {})
        : target_(QFile::encodeName(target)) {
        mounted_ = ::mount(QFile::encodeName(source).constData(), target_.constData(), type, flags,
                           options.isEmpty() ? nullptr : options.constData()) == 0;
        error_ = mounted_ ? 0 : errno;
    }
    ~Mount() {
        if (mounted_) ::umount2(target_.constData(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    // Why the mount failed; empty when it holds.
    std::string failure() const { return mounted_ ? std::string() : std::strerror(error_); }

  private:
    QByteArray target_;
    bool mounted_ = false;
    int error_ = 0;
};

// Fills the file system that holds folder: one file there takes every byte left.
inline void fillUp(const QString& folder) {
    QFile filler(folder + "/riempitivo");
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
    const QByteArray page(4096, 'x');
    while (filler.write(page) == page.size()) {
    }
    while (filler.write("x", 1) == 1) {
    }
}

}  // namespace testsupport
