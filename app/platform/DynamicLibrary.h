#pragma once
// Shared libraries loaded at run time (the plug-in host's stand-in for LoadLibrary,
// GetProcAddress and FreeLibrary), over dlopen/dlsym/dlclose.
#include <QByteArray>
#include <QString>

namespace sorv {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads the library at `path` (file-system bytes) with every symbol bound at once.
    // Returns false when the system refuses it (missing, not a library, a folder...);
    // ErrorText() then says why. A library already open is closed first.
    bool Open(const QByteArray& path);
    // Address of an exported symbol, or null (ErrorText() says why).
    void* Symbol(const char* name);
    // Unloads the library; harmless when nothing is loaded.
    void Close();

    bool IsOpen() const { return handle_ != nullptr; }
    const QString& ErrorText() const { return error_; }

private:
    void* handle_ = nullptr;
    QString error_;
};

// The file name (without its folder) of the loaded library or program that holds
// `address`; empty when none does.
QString LibraryFileOf(const void* address);

}  // namespace sorv
