#pragma once
// Passcode digests are slow on purpose and the keychain that keys them may be a
// bus call away, so the lock screens' delegates work them out on a worker
// thread and answer once they are done.
#include <functional>
#include <string>
#include <vector>

class BPPasscodeCheck {
public:
    // BPUtils::passcodeMatches against each stored digest in turn, off the main
    // thread; done runs on the main queue with the index of the first match (-1
    // for none) and whether that digest is of the older form.
    static void matchInBackground(std::string passcode, std::vector<std::string> stored,
                                  std::function<void(int index, bool outdated)> done);
};
