#include <gtest/gtest.h>

#include "program/run.h"

// The 80 title bytes fill exactly one row of an 80-column terminal, so they
// carry no line end of their own; the syntax follows on the next row.
TEST(help, writestitleandsyntaxonly)
{
    runresult r = runquortun({"/?"});
    const std::string title = "\xDB\xDB QUORAL Tonebridge_w32 b20080516" + std::string(16, ' ') +
                              "QUick ORgAn pLayer \xDB\xDB\xDB\xDB\xDB\xB2\xB2\xB2\xB1\xB1\xB0";
    ASSERT_EQ(title.size(), 80u);
    EXPECT_EQ(r.out, title + "Syntax: Quortun <file.sng> <wavefile.wav>\n");
    EXPECT_EQ(r.status, 0);
}

// Only "/?" alone asks for help; with a second argument it is a song path.
TEST(help, withsecondargumentisbatchrecording)
{
    tempdir dir;
    runresult r = runquortun({"/?", "out.wav"}, dir.path);
    EXPECT_EQ(r.out, "Recording /? to out.wav\nFile not found.\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
}
