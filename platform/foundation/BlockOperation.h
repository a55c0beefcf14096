#pragma once
// An operation that runs a block.
#include <functional>

#include "foundation/Operation.h"

namespace ns {

class BlockOperation : public Operation {
public:
    static Ref<BlockOperation> blockOperationWithBlock(std::function<void()> block) {
        return make<BlockOperation>(std::move(block));
    }
    explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
    void main() override {
        if (block_) block_();
        block_ = nullptr;
    }

private:
    std::function<void()> block_;
};

} // namespace ns
