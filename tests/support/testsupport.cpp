#include "support/testsupport.h"

#include <stdexcept>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace testsupport {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

void writeFakeTool(const QString& dir, const QString& name, const QByteArray& body) {
    const QString path = dir + "/" + name;
    QByteArray script = "#!/bin/sh\n"
                        "printf '%s\\0' \"$@\" > \"$0.args\"\n"
                        "echo run >> \"$0.runs\"\n";
    script += body;
    writeFile(path, script);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner |
                                    QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

QStringList recordedArguments(const QString& dir, const QString& name) {
    const QByteArray bytes = readFile(dir + "/" + name + ".args");
    QStringList arguments;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') {
            arguments << QString::fromUtf8(bytes.mid(start, i - start));
            start = i + 1;
        }
    }
    return arguments;
}

int recordedRuns(const QString& dir, const QString& name) {
    return int(readFile(dir + "/" + name + ".runs").count("run\n"));
}

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "<no error>";
}

QString failureOf(const std::function<void()>& action) {
    const std::string message = messageOf(action);
    return message == "<no error>" ? QString() : QString::fromUtf8(message);
}

QString stageDir() { return QStringLiteral(LENTARA_STAGE_DIR); }

}  // namespace testsupport
