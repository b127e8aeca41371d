#include <gtest/gtest.h>

#include <filesystem>

#include "commands/batch_plan.h"
#include "support.h"

namespace {

TEST(BatchOutputName, ReplacesTheLastExtensionOfTheFileName) {
    const struct {
        const char* input;
        const char* folder;
        const char* output;
    } cases[] = {
        {"a.pic", nullptr, "a.png"},
        {"scr/a", nullptr, "scr/a.png"},
        {"d.x/c", nullptr, "d.x/c.png"},
        {"e.tar.pic", nullptr, "e.tar.png"},
        {"f.", nullptr, "f.png"},
        {".pic", nullptr, ".png"},
        {"/abs/g.pic", nullptr, "/abs/g.png"},
        {"scr/a.pic", "out", "out/a.png"},
        {"scr/a.pic", "out/", "out/a.png"},
        {"d.x/c", "/", "/c.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BatchOutputName(c.input, c.folder, ".png"), c.output) << c.input;
}

// Many names, looked up on one thread and on several: the same decisions,
// made in argument order.
TEST(PlanBatch, DecidesTheSameOnAnyNumberOfThreads) {
    TempDir dir;
    for (const char* folder : {"a", "b", "out"}) std::filesystem::create_directory(dir / folder);
    std::vector<std::string> names;
    for (int n = 0; n < 1500; n++) {
        const std::string stem = std::to_string(n);
        if (n % 3 != 2) WriteFile(dir / ("a/" + stem + ".pic"), {});
        WriteFile(dir / ("b/" + stem + ".pic"), {});
        names.push_back(dir / ("a/" + stem + ".pic"));  // missing for every third
        names.push_back(dir / ("b/" + stem + ".pic"));  // the same output as the one before
    }
    std::filesystem::create_directory(dir / "out/7.x");  // an output that is a folder
    BatchSettings settings;
    for (const std::string& name : names) settings.names.push_back(name.c_str());
    const std::string out = dir / "out";
    settings.outputFolder = out.c_str();

    const std::vector<BatchItem> one = PlanBatch(settings, ".x", 1);
    const std::vector<BatchItem> many = PlanBatch(settings, ".x", 8);
    ASSERT_EQ(one.size(), names.size());
    ASSERT_EQ(many.size(), names.size());
    for (size_t i = 0; i < names.size(); i++) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(many[i].input, one[i].input);
        EXPECT_EQ(many[i].output, one[i].output);
        EXPECT_EQ(many[i].step, one[i].step);
        EXPECT_EQ(many[i].refusal, one[i].refusal);
        const int n = int(i / 2);
        const bool first = i % 2 == 0, missing = n % 3 == 2;
        const std::string output = out + "/" + std::to_string(n) + ".x";
        EXPECT_EQ(one[i].output, output);
        std::string refusal = first && missing ? "input: No such file or directory"
                              : first && n == 7 ? "output: " + output + " is not a regular file"
                              : !first && !missing ? "output: " + output + " is also the output of " + names[i - 1]
                                                   : "";
        EXPECT_EQ(one[i].refusal, refusal);
        EXPECT_EQ(one[i].step, refusal.empty() ? BatchStep::Convert : BatchStep::Refused);
    }
}

TEST(ConversionOrder, TakesTheOutputFoldersInTurn) {
    auto item = [](const char* output, BatchStep step = BatchStep::Convert) {
        return BatchItem{"in", output, step, ""};
    };
    const std::vector<BatchItem> items = {item("a/1"), item("b/1"), item("a/2"), item("a/3", BatchStep::Refused),
                                          item("c/1"), item("a/4"), item("b/2", BatchStep::UpToDate), item("b/3"),
                                          item("4")};
    EXPECT_EQ(ConversionOrder(items, true), (std::vector<size_t>{0, 1, 2, 4, 5, 7, 8}));
    EXPECT_EQ(ConversionOrder(items, false), (std::vector<size_t>{0, 1, 4, 8, 2, 7, 5}));
}

}  // namespace
