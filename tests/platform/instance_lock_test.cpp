// The running copy's mark: taken once, refused to a second holder while held, free again once
// released; the holder's note read by others while it holds the mark, also from another
// process, and gone with a holder that was killed.
#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace velkor {
namespace {

TEST(InstanceLock, OneHolderAtATimeAndFreeAgainOnceReleased) {
    testing::Temp_Dir dir;
    // The lock name includes the temporary directory's own name, which keeps this run's lock apart
    // from others.
    const std::string name = "vd9-instance-" + dir.path().filename().string();
    // The first holder sits behind a unique_ptr so that reset() can destroy it partway through.
    // The later Taken for `second` shows that destroying the holder frees the mark.
    auto first = std::make_unique<Instance_Lock>();
    ASSERT_EQ(first->Take(dir.path(), name), Instance_Lock::Result::Taken);
    Instance_Lock second;
    EXPECT_EQ(second.Take(dir.path(), name), Instance_Lock::Result::Held_Elsewhere);
    Instance_Lock other;
    // A different name is a separate lock, so it can be taken while the first name is still held.
    EXPECT_EQ(other.Take(dir.path(), name + "-other"), Instance_Lock::Result::Taken);
    first.reset();
    EXPECT_EQ(second.Take(dir.path(), name), Instance_Lock::Result::Taken);
}

TEST(InstanceLock, TheHoldersNoteIsReadWhileHeldAndNeverStandsInTheWay) {
    testing::Temp_Dir dir;
    const std::string name = "vd9-note-" + dir.path().filename().string();
    EXPECT_EQ(Instance_Lock::Held_Note(dir.path(), name), std::nullopt) << "no lock file yet";
    auto holder = std::make_unique<Instance_Lock>();
    ASSERT_EQ(holder->Take(dir.path(), name), Instance_Lock::Result::Taken);
    // A held lock with no note reads as an empty string, not nullopt. nullopt is kept for "no lock
    // file" or "nobody holds it".
    EXPECT_EQ(Instance_Lock::Held_Note(dir.path(), name), "") << "held, nothing noted yet";
    ASSERT_TRUE(holder->Set_Note("pid=1\nlisten=127.0.0.1\nend\n"));
    ASSERT_TRUE(holder->Set_Note("pid=2\nend\n"));  // shorter: nothing of the first is left
    // Reading three times must give the same text each time, so reading the note does not consume
    // or change it.
    for (int read = 0; read < 3; ++read) {
        EXPECT_EQ(Instance_Lock::Held_Note(dir.path(), name), "pid=2\nend\n");
    }
    Instance_Lock second;
    EXPECT_EQ(second.Take(dir.path(), name), Instance_Lock::Result::Held_Elsewhere)
        << "reading the note left the lock to its holder";
    // Only the holder may write a note; an object that failed to take the lock gets false.
    EXPECT_FALSE(second.Set_Note("not held"));
    holder->Release();
    EXPECT_FALSE(holder->Held());
    // After Release, the note also stops being readable.
    EXPECT_EQ(Instance_Lock::Held_Note(dir.path(), name), std::nullopt);
    EXPECT_EQ(second.Take(dir.path(), name), Instance_Lock::Result::Taken);
}

#ifndef _WIN32
TEST(InstanceLock, ANoteOfAnotherProcessGoesWithItWhenItIsKilled) {
    testing::Temp_Dir dir;
    const std::string name = "vd9-killed-" + dir.path().filename().string();
    // The pipe carries one byte from the child: '1' once it has taken the lock and written its
    // note, '0' if either step failed. The parent blocks on read, so its checks begin only after
    // the child has finished both steps.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        Instance_Lock lock;
        const bool noted = lock.Take(dir.path(), name) == Instance_Lock::Result::Taken &&
                           lock.Set_Note("held by the child");
        const char byte = noted ? '1' : '0';
        [[maybe_unused]] ssize_t put = write(ready[1], &byte, 1);
        // pause() keeps the child holding the lock until SIGKILL, so no destructor or Release ever
        // runs in it. Only the process dying can free the mark.
        pause();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(byte, '1');
    EXPECT_EQ(Instance_Lock::Held_Note(dir.path(), name), "held by the child");
    Instance_Lock here;
    EXPECT_EQ(here.Take(dir.path(), name), Instance_Lock::Result::Held_Elsewhere);
    kill(child, SIGKILL);
    // The child is reaped before the checks, so its death has fully taken effect when Held_Note
    // and Take run.
    waitpid(child, nullptr, 0);
    EXPECT_EQ(Instance_Lock::Held_Note(dir.path(), name), std::nullopt);
    EXPECT_EQ(here.Take(dir.path(), name), Instance_Lock::Result::Taken);
}
#endif

}  // namespace
}  // namespace velkor
