#pragma once
// Text as sorvane-cli prints it: values from files and servers may hold control
// characters that a terminal would act on (escape sequences, bell, a bare CR that
// overwrites the line). They are shown escaped so that each value stays on its own field
// of its own line and the terminal shows what is there.
#include <QString>

class QTextStream;

namespace sorv {

// The exit status of every command: all went well, some file or request failed, usage.
enum CliExit { CliOk = 0, CliFailed = 1, CliUsage = 2 };

// "sorvane-cli: WHY" (unless WHY is empty), then the command's usage text; CliUsage.
int UsageError(QTextStream& err, const QString& why, const char* usage);
// "sorvane-cli: MESSAGE"; CliFailed.
int Failure(QTextStream& err, const QString& message);

// "\" becomes "\\"; TAB, LF and CR become "\t", "\n" and "\r"; every other C0 control
// character and DEL become "\xHH"; the C1 controls U+0080-U+009F become "\uHHHH".
QString EscapeControls(const QString& text);

}  // namespace sorv
