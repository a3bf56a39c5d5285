#pragma once
// A small command-string media device: text commands in, a result code and a text reply
// out, one open file per alias. It understands the commands the preview sends:
//
//   open "<path>" alias <name>     opens the file, paused at its start ("" inside the quotes
//                                  stands for one quote)
//   close <name>                   closes it
//   play <name>                    plays from the current position
//   stop <name>                    stops; play resumes from the same position
//   seek <name> to <ms>            moves to a position and stops there
//   status <name> position|length  milliseconds as decimal text
//
// Result 0 is success; anything else is an error code (kMci*).
#include <QString>
#include <QStringList>
#include <memory>

namespace sorv {

inline constexpr int kMciOk = 0;
inline constexpr int kMciUnknownCommand = 1;
inline constexpr int kMciNotOpen = 2;      // no file open under that alias
inline constexpr int kMciOpenFailed = 3;   // the file could not be opened or played
inline constexpr int kMciAliasInUse = 4;   // the alias is already open
inline constexpr int kMciNoDevice = 5;     // the player could not be started

class IMciDevice {
public:
    virtual ~IMciDevice() = default;
    virtual int SendString(const QString& command, QString* reply) = 0;
};

// The device over libmpv. `options` are mpv options as "name=value" (for example
// "ao=null" for a machine without sound); video is never shown.
class TMpvDevice final : public IMciDevice {
public:
    explicit TMpvDevice(QStringList options = {});
    ~TMpvDevice() override;
    TMpvDevice(const TMpvDevice&) = delete;
    TMpvDevice& operator=(const TMpvDevice&) = delete;

    int SendString(const QString& command, QString* reply) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The quoted form of a path for an "open" command.
QString MciQuote(const QString& path);

}  // namespace sorv
