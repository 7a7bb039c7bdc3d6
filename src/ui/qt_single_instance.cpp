// The single-instance mark: the platform's instance lock (released by the system when the
// process ends, however it ends) and a QLocalServer for restore requests.
#include "ui/qt_single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace velkor {
namespace {

constexpr char k_restore_request[] = "restore\n";
constexpr int k_connect_wait_ms = 1000;

}  // namespace

Qt_Single_Instance::Qt_Single_Instance(QString directory) : directory_(std::move(directory)) {
    if (directory_.isEmpty()) {
        directory_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    if (directory_.isEmpty()) {
        directory_ = QDir::tempPath();
    }
}

Qt_Single_Instance::~Qt_Single_Instance() {
    server_.close();
}

bool Qt_Single_Instance::Claim(const std::string& name) {
    QString base = QDir(directory_).filePath(QString::fromStdString(name));
    socket_path_ = base;
    const Instance_Lock::Result taken =
        lock_.Take(std::filesystem::path(QFile::encodeName(directory_).toStdString()), name);
    if (taken == Instance_Lock::Result::Held_Elsewhere) {
        return false;
    }
    // Without a lock file (an unwritable directory) there is no way to tell; run rather than
    // refuse to start.
    if (taken == Instance_Lock::Result::Taken) {
        // Holding the lock, any socket left at this path belongs to a copy that has ended.
        QLocalServer::removeServer(socket_path_);
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        if (server_.listen(socket_path_)) {
            connect(&server_, &QLocalServer::newConnection, this,
                    &Qt_Single_Instance::Accept_Requests);
        }
    }
    return true;
}

void Qt_Single_Instance::Accept_Requests() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine() == k_restore_request && restore_) {
                    restore_();
                }
            }
        });
    }
}

void Qt_Single_Instance::Ask_Running_Copy_To_Restore() {
    QLocalSocket socket;
    socket.connectToServer(socket_path_);
    if (!socket.waitForConnected(k_connect_wait_ms)) {
        return;
    }
    socket.write(k_restore_request);
    socket.waitForBytesWritten(k_connect_wait_ms);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(k_connect_wait_ms);
    }
}

}  // namespace velkor
