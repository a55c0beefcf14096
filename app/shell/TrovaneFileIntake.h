#pragma once
// Files that other programs hand to the application: each is copied into
// Documents/Inbox (a free name when one of its name is there) and handed to the
// application delegate as another application's file would be.
//
// One program per container: the first holds an flock on the lock file in the
// container's base folder for its whole life and listens on the unix socket
// beside it; a later `trovane [FILE...]` on that container finds the lock taken
// and passes its files (none: a request to come to the front) through the
// socket, then exits.
#include <functional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/RunLoop.h"

class TrovaneFileIntake : public ns::Object {
public:
    // The socket and the lock file of the program that runs on the container at base.
    static std::string socketPath(const std::string& base);
    static std::string lockPath(const std::string& base);

    enum class Lock {
        Held,   // this process holds it now, until it ends
        Taken,  // another program holds it
        Failed, // the lock file cannot be made (the reason in why)
    };
    // Takes the container's lock for the rest of the process's life; its
    // descriptor stays open and is not passed on to the programs it starts.
    static Lock lockContainer(const std::string& base, std::string* why = nullptr);

    enum class Handing {
        Answered,      // the answer is in answer
        NobodyListens, // no socket, or nobody accepts on it
        Busy,          // it accepted, but gave no answer within patience seconds
    };
    // Hands the files to the program running on base; with no files it asks it
    // to come to the front. waiting runs once when 5 s went by without an answer.
    static Handing sendToRunningInstance(const std::string& base, const std::vector<std::string>& paths,
                                         std::string* answer = nullptr, double patience = 60,
                                         const std::function<void()>& waiting = {});

    // Copies the file into Inbox and hands the copy over; false with the reason.
    static bool handOver(const std::string& path, std::string* why = nullptr);

    // Only for the holder of the lock: makes the socket (replacing one left by
    // a program that ended), reachable by this user only. Requests wait until
    // start. False with the reason when it cannot be made.
    bool listen(const std::string& base, std::string* why = nullptr);
    // Takes requests on the main run loop from now on.
    void start();
    // What a request without files does (bring the window to the front).
    void setFrontHandler(std::function<void()> handler) { front_ = std::move(handler); }
    void stop();
    ~TrovaneFileIntake() override;

private:
    void accept();
    int fd_ = -1;
    ns::RunLoop::SourceId source_ = 0;
    std::string path_;
    std::function<void()> front_;
};
