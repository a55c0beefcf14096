#pragma once
// Files that other programs hand to the application: each is copied into
// Documents/Inbox (a free name when one of its name is there) and handed to the
// application delegate as another application's file would be. One running
// instance per container listens on a unix socket in the container's base
// folder, so that a second `trovane FILE...` passes its files on and exits.
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/RunLoop.h"

class TrovaneFileIntake : public ns::Object {
public:
    // The socket of the instance that runs on the container at base.
    static std::string socketPath(const std::string& base);
    // Hands the files to the instance running on base. False when none runs
    // there (or it refused); otherwise what it answered is in answer.
    static bool sendToRunningInstance(const std::string& base, const std::vector<std::string>& paths,
                                      std::string* answer = nullptr);

    // Copies the file into Inbox and hands the copy over; false with the reason.
    static bool handOver(const std::string& path, std::string* why = nullptr);

    // Starts taking files from later instances (on the main run loop); false
    // when another instance holds the socket or it cannot be made.
    bool listen(const std::string& base, std::string* why = nullptr);
    void stop();
    ~TrovaneFileIntake() override;

private:
    void accept();
    int fd_ = -1;
    ns::RunLoop::SourceId source_ = 0;
    std::string path_;
};
