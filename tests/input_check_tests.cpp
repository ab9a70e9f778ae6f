// The OBJ check in front of Assimp, which skips a file without the word
// "mtllib" and finds line ends sixteen bytes at a time, against the plain
// line-by-line reference: the same answer on texts whose words and line
// breaks fall on every place of those sixteen bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reader/AssimpInputCheck.h"
#include "testsupport/ReferenceAlgorithms.h"

namespace {

bool refused(const std::string& text) {
    return morvex::fbx::assimpMishandles(reinterpret_cast<const unsigned char*>(text.data()), text.size(), "obj") !=
           nullptr;
}

TEST(ObjInputCheckTest, AnswersAsTheReferenceOnTrickyTexts) {
    const std::string nul(1, '\0');
    const struct {
        const char* what;
        std::string text;
        bool refused;
    } cases[] = {
        {"a texture map without a library", "map_Kd x.png\n", false},
        {"the library's word inside another word", "xmtllib a.mtl\nmap_Kd x.png\n", false},
        {"the library's word after the first", "v mtllib\nmap_Kd x.png\n", false},
        {"the library's word in a comment", "# mtllib a.mtl\nmap_Kd x.png\n", false},
        {"the library last, without a line break", "map_Kd x.png\nmtllib", true},
        {"the library after a NUL", "map_Kd x" + nul + "mtllib a.mtl", true},
        {"the library after a form feed", "bump x\fmtllib a.mtl", true},
        {"the library after a carriage return", "Norm x\rmtllib a.mtl", true},
        {"the library word cut at the end", "map_Kd x\nmtlli", false},
        {"the library after words that start alike", "map_Kd x\nmmtlmtl\nmtllib a", true},
        {"the library as the whole file", "mtllib", false},
        {"a map in a long line's tail", "mtllib a\nv 1 2 3 4 5 6 7 8 9 10 11 map_Kd\n", false},
        {"a material first", "mtllib a\nnewmtl m\na 1\n", false},
        {"indented by tabs and spaces", "mtllib a\n \t \tdisp x\n", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(referenceObjRefused(c.text), c.refused) << c.what;
        EXPECT_EQ(refused(c.text), c.refused) << c.what;
    }
}

// Line breaks of every kind after lines of every length up to past two
// blocks of sixteen, with the unsafe word on the line that follows (the
// line's rest after its first word is what is skipped in blocks).
TEST(ObjInputCheckTest, FindsEveryLineBreakWhereverItFalls) {
    for (const char lineBreak : {'\n', '\r', '\f', '\0'})
        for (std::size_t length = 0; length < 40; ++length)
            for (std::size_t shift = 0; shift < 16; ++shift) {
                const std::string text = std::string(shift, ' ') + "mtllib a\nv " + std::string(length, 'x') +
                                         lineBreak + "map_Kd x";
                ASSERT_EQ(refused(text), referenceObjRefused(text)) << int(lineBreak) << " " << length << " " << shift;
                ASSERT_TRUE(refused(text));
                // The same word at the end of the long line instead.
                const std::string joined = "mtllib a\nv" + std::string(length, ' ') + "map_Kd x";
                ASSERT_FALSE(refused(joined)) << length;
            }
}

// Random texts of the words and breaks that matter.
TEST(ObjInputCheckTest, AnswersAsTheReferenceOnRandomTexts) {
    const std::string pieces[] = {"mtllib", "newmtl", "map_Kd", "MAP_", "a", "bump", "Disp", "norm", "v 1 2 3",
                                  " ",      "\t",     "\n",     "\r",   "\f", std::string(1, '\0'), "x",
                                  "0123456789abcdef0123"};
    std::mt19937 random(11);
    int refusedCount = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
        const bool expected = referenceObjRefused(text);
        refusedCount += expected;
        ASSERT_EQ(refused(text), expected) << round;
    }
    // Both answers come up often enough to mean something.
    EXPECT_GT(refusedCount, 400);
    EXPECT_LT(refusedCount, 3600);
}

}  // namespace
