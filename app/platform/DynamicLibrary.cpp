/*
 * Owns at most one dlopen handle at a time and records the reason for the last failure in error_.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace sorv {

DynamicLibrary::~DynamicLibrary() {
    Close();
}

bool DynamicLibrary::Open(const QByteArray& path) {
    Close();
    error_.clear();
    // Clears any older error first, so the text read after a failure belongs to this call.
    dlerror();
    handle_ = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error_ = why ? QString::fromLocal8Bit(why) : QStringLiteral("dlopen failed");
        return false;
    }
    return true;
}

void* DynamicLibrary::Symbol(const char* name) {
    if (!handle_) {
        error_ = QStringLiteral("no library loaded");
        return nullptr;
    }
    // dlsym can legitimately return null for a symbol. Only a non-null dlerror after the call
    // marks a real failure, and otherwise the own message is used.
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address) {
        const char* why = dlerror();
        error_ = why ? QString::fromLocal8Bit(why) : QStringLiteral("%1: symbol is null").arg(QLatin1String(name));
    }
    return address;
}

void DynamicLibrary::Close() {
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

QString LibraryFileOf(const void* address) {
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return QString();
    const QString path = QString::fromLocal8Bit(info.dli_fname);
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name. "/usr/lib/libx.so"
    // gives "libx.so".
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace sorv
