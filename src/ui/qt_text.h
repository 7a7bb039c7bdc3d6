// Texts between the tool's UTF-8 strings (CR LF line breaks) and Qt's strings.
#pragma once

#include <QString>
#include <string>

namespace velkor {

// UTF-8 to QString, each CR LF shown as one line break.
inline QString To_Qt_Text(const std::string& text) {
    QString converted = QString::fromStdString(text);
    converted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return converted;
}

// QString to UTF-8, each line break back as CR LF.
inline std::string From_Qt_Text(const QString& text) {
    QString converted = text;
    converted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    converted.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return converted.toStdString();
}

}  // namespace velkor
