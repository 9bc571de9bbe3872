// Whole-process runs of the built program against inputs and standard
// streams that a script or a careless pipe can hand it. Whatever arrives, it
// must exit 0, end once its input has ended, and keep its memory flat.
#include "child_process.h"
#include "sanitizers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char program[] = CMPFLAGS_PROGRAM;
constexpr char transcripts[] = CMPFLAGS_TRANSCRIPTS;
constexpr char launcher[] = CMPFLAGS_MEASURING_LAUNCHER;

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// "A few hundred KiB" over what a one-pass run needs.
constexpr long rssAllowanceKiB = 512;

// AddressSanitizer keeps freed blocks in quarantine on purpose, so the one
// short-lived string each pass renders piles up there; peak memory is only
// the program's own without it.
#if defined(CMPFLAGS_UNDER_ASAN)
constexpr bool rssIsTheProgramsOwn = false;
#else
constexpr bool rssIsTheProgramsOwn = true;
#endif

class HostileStreams : public ::testing::Test {
protected:
  static long onePassRssKiB() {
    ChildStreams streams;
    streams.inputPath = std::string(transcripts) + "/one_pass_then_n.in";
    streams.measuringLauncher = launcher;
    return runChild(program, streams).peakRssKiB;
  }

  static ChildResult run(const TempFile &input, Output output = Output::capture,
                         unsigned timeoutSeconds = 120) {
    ChildStreams streams;
    streams.inputPath = input.path();
    streams.output = output;
    streams.measuringLauncher = launcher;
    streams.timeoutSeconds = timeoutSeconds;
    return runChild(program, streams);
  }

  static void expectFlat(const ChildResult &result) {
    if (!rssIsTheProgramsOwn) {
      return;
    }
    const long reference = onePassRssKiB();
    ASSERT_GT(reference, 0);
    ASSERT_GT(result.peakRssKiB, 0);
    EXPECT_LE(result.peakRssKiB, reference + rssAllowanceKiB)
        << "one-pass run: " << reference << " KiB";
  }
};

TEST_F(HostileStreams, FiftyMegabyteOperandOverflowsWithoutGrowing) {
  TempFile input;
  const std::string digits(1 << 20, '7');
  for (int i = 0; i < 50; ++i) {
    input.append(digits);
  }
  input.append(" 1\nn\n");
  const ChildResult result = run(input);

  EXPECT_TRUE(result.exitedWithZero()) << result.describeEnd();
  // The same as any operand too large for 32 bits.
  EXPECT_EQ(result.output,
            readFile(std::string(transcripts) + "/too_large_for_32_bits.out"));
  expectFlat(result);
}

TEST_F(HostileStreams, TenMegabytesOfSpacesAreSkipped) {
  const ChildResult result =
      run(TempFile(std::string(10 << 20, ' ') + "3 5\nn\n"));
  EXPECT_TRUE(result.exitedWithZero()) << result.describeEnd();
  EXPECT_EQ(result.output,
            readFile(std::string(transcripts) + "/one_pass_then_n.out"));
  expectFlat(result);
}

// Passes of 3 against 5: every pass is the same block, so the whole output
// is known.
class ManyPasses : public HostileStreams {
protected:
  // Each line goes out as it ends, the prompt with the first operand read.
  static constexpr long long writesPerPass = 10;

  static TempFile input(int passes) {
    std::string text;
    for (int i = 1; i < passes; ++i) {
      text += "3 5\ny\n";
    }
    text += "3 5\nn\n";
    return TempFile(text);
  }

  // Standard input the file, standard output counted and hashed, and the
  // program's read and write calls counted, by the launcher, which may
  // learn them as any user.
  static ChildStreams counted(const TempFile &in) {
    ChildStreams streams;
    streams.inputPath = in.path();
    streams.output = Output::checksum;
    streams.measuringLauncher = launcher;
    return streams;
  }

  static void expectEveryByte(const ChildResult &result, int passes) {
    const std::string block =
        readFile(std::string(transcripts) + "/one_pass_then_n.out");
    std::uint64_t hash = fnv1aStart;
    for (int i = 0; i < passes; ++i) {
      hash = fnv1a(hash, block.data(), block.size());
    }
    EXPECT_EQ(result.outputBytes, block.size() * passes);
    EXPECT_EQ(result.outputHash, hash);
  }
};

TEST_F(ManyPasses, AMillionInOneRun) {
  constexpr int passes = 1000000;
  // Eight seconds quiet under the sanitizers, more than 80 on a loaded
  // machine: a deadline with the margin of the other long runs.
  const ChildResult result = run(input(passes), Output::checksum, 600);
  EXPECT_TRUE(result.exitedWithZero()) << result.describeEnd();
  expectEveryByte(result, passes);
  expectFlat(result);
}

// Piped input is read in blocks, not a character at a time: counted in read
// calls, as the writes are, beyond those of a one-pass run (the loader's,
// the runtime's, a sanitizer's). A pass types 6 bytes; the input buffer
// holds 64 KiB.
TEST_F(ManyPasses, PipedInputIsReadInBlocks) {
  constexpr int passes = 20000;
  const TempFile one = input(1);
  const TempFile many = input(passes);
  const ChildResult reference = runChild(program, counted(one));
  const ChildResult result = runChild(program, counted(many));
  EXPECT_TRUE(result.exitedWithZero()) << result.describeEnd();
  expectEveryByte(result, passes);
  ASSERT_GE(reference.readCalls, 0)
      << "this kernel keeps no read count in /proc/PID/io";
  EXPECT_LE(result.readCalls - reference.readCalls, 6 * passes / 65536 + 4)
      << result.readCalls << " read calls for " << 6 * passes
      << " bytes, one pass " << reference.readCalls;
}

// A parent that leaves standard output non-blocking: a full pipe or terminal
// is not a failed write, and nothing the reader waits for may be dropped.
// A terminal takes part of a write when it has room for part only, so the
// rest must follow; and waiting for room must not be a busy loop.
class NonBlockingOutput : public ManyPasses,
                          public ::testing::WithParamInterface<bool> {};

TEST_P(NonBlockingOutput, WithASlowReaderLosesNothingAndDoesNotSpin) {
  constexpr int passes = 20000;
  const TempFile in = input(passes);
  ChildStreams streams = counted(in);
  streams.nonBlockingSlowReader = true;
  streams.overTerminal = GetParam();
  const ChildResult result = runChild(program, streams);
  EXPECT_TRUE(result.exitedWithZero()) << result.describeEnd();
  expectEveryByte(result, passes);
  // Counted in calls, not in CPU time, so that a busy machine changes
  // nothing: a full output answers a write with EAGAIN, and a writer that
  // waits for room tries again only after the reader has made some, while
  // one that retried at once would make a call for every turn of its loop.
  // Each of the reader's reads may let one write through and then one more
  // find the output full again.
  ASSERT_GE(result.writeCalls, 0)
      << "this kernel keeps no write count in /proc/PID/io";
  const long long retries = result.writeCalls - writesPerPass * passes;
  EXPECT_GE(retries, 0) << result.writeCalls << " write calls";
  EXPECT_LE(retries, static_cast<long long>(2 * result.readerReads))
      << result.writeCalls << " write calls for " << passes << " passes, "
      << result.readerReads << " reads by the reader";
}

INSTANTIATE_TEST_SUITE_P(Outputs, NonBlockingOutput, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "terminal" : "pipe";
                         });

// ulimit -f with standard output a file: the write past the limit fails
// (EFBIG) instead of ending the run with SIGXFSZ, and the run goes on to its
// end with status 0.
TEST(FileSizeLimit, CutsTheOutputShortButNotTheRun) {
  const TempFile output;
  ChildStreams streams;
  streams.inputPath = std::string(transcripts) + "/upper_and_lower_y.in";
  streams.output = Output::path;
  streams.outputPath = output.path();
  streams.fileSizeLimit = 100;
  streams.timeoutSeconds = 20;
  const ChildResult result = runChild(program, streams);
  EXPECT_TRUE(result.exitedWithZero()) << result.describeEnd();
  const std::string written = readFile(output.path());
  EXPECT_EQ(written,
            readFile(std::string(transcripts) + "/upper_and_lower_y.out")
                .substr(0, written.size()));
  EXPECT_LE(written.size(), 100u);
}

// Closed or failing standard streams: a run that cannot write, or cannot
// read, still ends at once with status 0.
struct StreamCase {
  const char *name;
  bool inputClosed;
  Output output;
  const char *outputPath;
};

class ClosedStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ClosedStreams, EndWithStatusZero) {
  const StreamCase &c = GetParam();
  TempFile input("3 5\ny\n7 7\ny\n5 3\nn\n");
  ChildStreams streams;
  streams.inputPath = c.inputClosed ? "" : input.path();
  streams.output = c.output;
  streams.outputPath = c.outputPath;
  streams.timeoutSeconds = 20;
  const ChildResult result = runChild(program, streams);
  EXPECT_TRUE(result.exitedWithZero()) << result.describeEnd();
  if (c.inputClosed && c.output == Output::capture) {
    // Nothing can be read: one pass of 0 against 0.
    EXPECT_EQ(result.output,
              readFile(std::string(transcripts) + "/empty_input.out"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ClosedStreams,
    ::testing::Values(StreamCase{"stdout_closed", false, Output::closed, ""},
                      StreamCase{"stdout_full", false, Output::path,
                                 "/dev/full"},
                      StreamCase{"stdin_closed", true, Output::capture, ""},
                      StreamCase{"both_closed", true, Output::closed, ""}),
    [](const ::testing::TestParamInfo<StreamCase> &info) {
      return std::string(info.param.name);
    });

// A parent that leaves a pipe non-blocking, with a slow writer at its other
// end (a script that types): a read that finds the pipe empty is not the end
// of the input. The run reads what a blocking pipe would give it, byte for
// byte the same dialogue, and ends only when the writer does.
TEST(NonBlockingInput, FromASlowPipeReadsWhatABlockingOneWould) {
  const std::string input =
      readFile(std::string(transcripts) + "/upper_and_lower_y.in");
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // The run ends at the last answer, before the line end after it.
    signal(SIGPIPE, SIG_IGN);
    close(fds[0]);
    for (const char c : input) {
      // Paces the writer, so that the reader finds the pipe empty often.
      usleep(3000);
      if (write(fds[1], &c, 1) != 1) {
        _exit(errno == EPIPE ? 0 : 1);
      }
    }
    _exit(0);
  }
  close(fds[1]);
  ChildStreams streams;
  streams.inputPath = "/proc/self/fd/" + std::to_string(fds[0]);
  streams.nonBlockingInput = true;
  streams.timeoutSeconds = 30;
  const ChildResult result = runChild(program, streams);
  close(fds[0]);
  int writerStatus = awaitExit(writer, 10000);
  if (writerStatus == -1) {
    kill(writer, SIGKILL);
    writerStatus = awaitExit(writer, 10000);
  }
  EXPECT_TRUE(WIFEXITED(writerStatus) && WEXITSTATUS(writerStatus) == 0)
      << "the writer: status " << writerStatus;
  EXPECT_TRUE(result.exitedWithZero()) << result.describeEnd();
  EXPECT_EQ(result.output,
            readFile(std::string(transcripts) + "/upper_and_lower_y.out"));
}

// A reader that stops early (cmpflags | head -1) must not turn the exit
// status into a SIGPIPE death.
TEST(BrokenPipe, ReaderGoneStillEndsWithStatusZero) {
  TempFile input;
  for (int i = 0; i < 1000; ++i) {
    input.append("3 5\ny\n");
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // The write end is handed over as a path the child can open.
  ChildStreams streams;
  streams.inputPath = input.path();
  streams.output = Output::path;
  streams.outputPath = "/proc/self/fd/" + std::to_string(fds[1]);
  streams.timeoutSeconds = 20;
  const ChildResult result = runChild(program, streams);
  close(fds[1]);
  EXPECT_TRUE(result.exitedWithZero()) << result.describeEnd();
}

// Off a terminal nobody can press a key: with standard input a pipe the run
// ends as soon as the answer ends it, and the closing writes nothing. The
// pipe's writer stays open for the whole run (and is not inherited), so a
// closing that read one more byte would wait until the parent's deadline
// and be killed.
TEST(PipedInput, EndsWithoutWaitingForAKey) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  const std::string input = "3 5\nn\n";
  ASSERT_EQ(write(fds[1], input.data(), input.size()),
            static_cast<ssize_t>(input.size()));
  ChildStreams streams;
  streams.inputPath = "/proc/self/fd/" + std::to_string(fds[0]);
  streams.timeoutSeconds = 20;
  const ChildResult result = runChild(program, streams);
  close(fds[0]);
  close(fds[1]);
  EXPECT_TRUE(result.exitedWithZero())
      << result.describeEnd() << ": the closing waited on the pipe";
  EXPECT_EQ(result.output,
            readFile(std::string(transcripts) + "/one_pass_then_n.out"));
}

} // namespace
