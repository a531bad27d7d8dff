/*
 * Tests FfmpegLibrary::Load, which opens the four FFmpeg libraries by soname and resolves a table
 * of functions from them, returning null when any library or function is missing.
 * FfmpegSonamesOfTheHeaders gives the names that match the headers the program was built against.
 */
#include "source/media/ffmpeg_library.h"

#include <gtest/gtest.h>

namespace tavrik::source {
namespace {

TEST(FfmpegLibraryTest, TheInstalledLibrariesLoadWithEveryFunctionResolved) {
  const std::unique_ptr<FfmpegLibrary> library = FfmpegLibrary::Load(FfmpegSonamesOfTheHeaders());
  ASSERT_NE(library, nullptr);
  const FfmpegFunctions& functions = library->Functions();
// Expands once per entry of TAVRIK_FFMPEG_FUNCTIONS, checking that the function's pointer was
// resolved and naming it on failure.
#define TAVRIK_EXPECT_RESOLVED(libraryName, function) EXPECT_NE(functions.function, nullptr) << #function;
  TAVRIK_FFMPEG_FUNCTIONS(TAVRIK_EXPECT_RESOLVED)
#undef TAVRIK_EXPECT_RESOLVED
  // The table calls the library it was loaded from, not a copy in the program.
  EXPECT_EQ(functions.av_rescale_q(3, AVRational{1, 2}, AVRational{1, 4}), 6);
  // Repeated calls give the same library.
  EXPECT_EQ(FfmpegOfTheProcess(), FfmpegOfTheProcess());
  ASSERT_NE(FfmpegOfTheProcess(), nullptr);
}

TEST(FfmpegLibraryTest, AMissingLibraryOrFunctionLoadsNothing) {
  const FfmpegSonames installed = FfmpegSonamesOfTheHeaders();
  struct Case {
    const char* what;
    FfmpegSonames sonames;
  } cases[] = {
      {"the first library missing", {"libavutil.so.0", installed.swresample, installed.avcodec, installed.avformat}},
      {"the last library missing", {installed.avutil, installed.swresample, installed.avcodec, "libavformat.so.0"}},
      // libm loads, but has none of the functions.
      {"a library without the functions", {installed.avutil, installed.swresample, "libm.so.6", installed.avformat}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FfmpegLibrary::Load(c.sonames), nullptr);
  }
}

TEST(FfmpegLibraryTest, TheSonamesNameTheMajorVersionsOfTheHeaders) {
  const FfmpegSonames sonames = FfmpegSonamesOfTheHeaders();
  // Each soname ends in the matching header's major version number.
  EXPECT_EQ(std::string(sonames.avutil), "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR));
  EXPECT_EQ(std::string(sonames.swresample), "libswresample.so." + std::to_string(LIBSWRESAMPLE_VERSION_MAJOR));
  EXPECT_EQ(std::string(sonames.avcodec), "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR));
  EXPECT_EQ(std::string(sonames.avformat), "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR));
}

}  // namespace
}  // namespace tavrik::source
