// The link loop and the worker thread's last resort, with scripted turns:
// which turns write a link-error record, and what an escaping exception
// leaves behind.
#include "serialterm/core/workerthread.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace sio;

namespace {

enum class Step { Idle, Busy, Failed, Throws };

// Runs the steps through runLinkLoop (stopping after the last one) and
// returns after which steps linkError was called.
std::vector<int> errorsAfter(const std::vector<Step> &steps)
{
    std::atomic<bool> stop{false};
    std::vector<int> errors;
    size_t next = 0;
    runLinkLoop(
        stop,
        [&] {
            const Step s = steps.at(next++);
            if (next == steps.size())
                stop = true;
            switch (s) {
            case Step::Idle:
                return LinkTurn::Idle;
            case Step::Busy:
                return LinkTurn::Busy;
            case Step::Failed:
                return LinkTurn::Failed;
            case Step::Throws:
                throw std::runtime_error("turn failed");
            }
            return LinkTurn::Idle;
        },
        [&] { errors.push_back(int(next) - 1); });
    return errors;
}

} // namespace

TEST(SioLinkLoop, FailedAndThrowingTurnsWriteOneLinkErrorEach)
{
    struct Row {
        const char *name;
        std::vector<Step> steps;
        std::vector<int> errors;
    } rows[] = {
        {"quiet", {Step::Idle, Step::Busy, Step::Idle}, {}},
        {"failed", {Step::Busy, Step::Failed, Step::Busy}, {1}},
        {"thrown", {Step::Throws, Step::Idle}, {0}},
        {"both", {Step::Failed, Step::Throws, Step::Idle}, {0, 1}},
        // A turn that fails while the worker is being stopped is no link
        // error: the link is closing.
        {"failed at stop", {Step::Busy, Step::Failed}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(errorsAfter(row.steps), row.errors);
    }
}

TEST(SioWorkerThread, AnEscapingExceptionIsReportedAndEndsTheThread)
{
    WorkerThread worker;
    std::atomic<int> escaped{0};
    ASSERT_TRUE(worker.start([] { throw std::runtime_error("port lost"); }, 0, [&] { ++escaped; }));
    worker.stop({}, {});
    EXPECT_TRUE(worker.finished());
    EXPECT_EQ(escaped.load(), 1);

    // A body that ends normally reports nothing.
    WorkerThread quiet;
    ASSERT_TRUE(quiet.start([] {}, 0, [&] { ++escaped; }));
    quiet.stop({}, {});
    EXPECT_EQ(escaped.load(), 1);
}
