// One running copy per user: a lock file held for the life of the process marks the running
// copy, and a local socket beside it carries a later copy's request to show the window.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

#include "platform/instance_lock.h"
#include "platform/single_instance.h"

namespace velkor {

class Qt_Single_Instance final : public QObject, public Single_Instance {
    Q_OBJECT
  public:
    // `directory`: where the lock file and the socket live; empty for the user's runtime
    // directory (the temporary directory when there is none).
    explicit Qt_Single_Instance(QString directory = {});
    ~Qt_Single_Instance() override;

    bool Claim(const std::string& name) override;
    void Ask_Running_Copy_To_Restore() override;

    // What the running copy does when a later copy asks it to show its window.
    void Set_Restore_Handler(std::function<void()> handler) { restore_ = std::move(handler); }

  private:
    void Accept_Requests();

    QString directory_;
    QString socket_path_;
    Instance_Lock lock_;
    QLocalServer server_;
    std::function<void()> restore_;
};

}  // namespace velkor
