/*
 * misc_test.cpp — strings, system values and the RAM semaphore.
 */
#include "fixture.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace pmcore {
namespace {

using MiscTest = PmTest;

// The limit counts the closing zero. String 16 has 29 characters, so 30 holds all of it, 29 drops
// the final "t", and 1 leaves room for the zero alone. Ids 17 and 99 give an empty string and
// length 0.
TEST_F(MiscTest, LoadStringCopiesAtMostTheBufferLessOneAndAZero) {
    struct Case {
        ULONG id;
        LONG cchMax;
        const char* expected;
    } cases[] = {
        {16, 30, "VELM OS/2 Version 2 PM Client"},
        {16, 29, "VELM OS/2 Version 2 PM Clien"},
        {16, 1, ""},
        {17, 30, ""},
        {99, 30, ""},
    };
    for (const Case& c : cases) {
        char buf[40];
        // With the buffer full of "x", a missing closing zero shows up as a wrong string.
        std::memset(buf, 'x', sizeof buf);
        LONG n = WinLoadString(hab, NULLHANDLE, c.id, c.cchMax, buf);
        EXPECT_STREQ(buf, c.expected) << c.id << "/" << c.cchMax;
        EXPECT_EQ(n, LONG(std::strlen(c.expected)));
    }
}

TEST_F(MiscTest, TheSystemIconIs32AndTheScreenIsThePrimaryScreen) {
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXICON), 32);
    EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYICON), 32);
    EXPECT_GT(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 0);
    EXPECT_GT(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 0);
}

TEST(SemaphoreTest, TheRamSemaphoreKeepsWritersApartAndTimesOut) {
    ULONG word = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    auto writer = [&] {
        for (int i = 0; i < 2000; ++i) {
            DosSemRequest(&word, SEM_INDEFINITE_WAIT);
            // fetch_add returns the count before the addition, so anything but 0 means another
            // thread is already between request and clear.
            if (inside.fetch_add(1) != 0) overlap = true;
            inside.fetch_sub(1);
            DosSemClear(&word);
        }
    };
    std::thread a(writer), b(writer), c(writer);
    a.join(), b.join(), c.join();
    EXPECT_FALSE(overlap);
    EXPECT_EQ(word, 0u);
    ASSERT_EQ(DosSemRequest(&word, SEM_IMMEDIATE_RETURN), 0);
    // The semaphore does not recognise its owner: the same thread asking again waits 20 ms and
    // times out. Once cleared, the same request succeeds.
    EXPECT_EQ(DosSemRequest(&word, 20), ERROR_SEM_TIMEOUT);
    EXPECT_EQ(DosSemClear(&word), 0);
    EXPECT_EQ(DosSemRequest(&word, 20), 0);
}

}  // namespace
}  // namespace pmcore
