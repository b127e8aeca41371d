#include <gtest/gtest.h>

#include <filesystem>

#include "commands/batch_plan.h"
#include "support.h"

namespace {

TEST(BatchOutputName, ReplacesTheLastExtensionOfTheFileName) {
    // Only a dot after the last slash starts an extension, so "d.x/c" keeps its folder and gains
    // ".png". A leading dot counts too: ".pic" becomes ".png".
    const struct {
        const char* input;
        const char* folder;
        const char* output;
        // The path to keep under the output folder, ending in a slash: "out" and "a/" turn
        // in/a/b.pic into out/a/b.png. Without an output folder it has no effect.
        const char* below = "";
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
        {"in/a/b.pic", "out", "out/a/b.png", "a/"},
        {"in/a/b.pic", nullptr, "in/a/b.png", "a/"},  // beside the input, wherever it lies
    };
    for (const auto& c : cases)
        EXPECT_EQ(BatchOutputName(c.input, c.folder, ".png", c.below), c.output) << c.input;
}

// Many names, planned with the command line's names known at the start (on
// one thread and on several) and streamed, one at a time or looked up ahead
// in lots that cut across the pairs of names: the same decisions, in order.
TEST(BatchPlanner, DecidesTheSameWhereverTheNamesComeFrom) {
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

    auto plan = [&](const std::vector<const char*>* known, int threads, size_t lot = 0) {
        BatchPlanner planner(settings, ".x", known, threads);
        std::vector<BatchItem> items;
        for (size_t i = 0; i < names.size(); i++) {
            if (lot && i % lot == 0) {
                BatchPlanner::Inputs ahead;
                for (size_t j = i; j < std::min(i + lot, names.size()); j++) ahead.emplace_back(names[j], "");
                planner.LookAhead(ahead, threads);
            }
            items.push_back(planner.Plan(i, names[i], ""));
        }
        return items;
    };
    const std::vector<BatchItem> one = plan(&settings.names, 1), many = plan(&settings.names, 8),
                                 streamed = plan(nullptr, 1), lots = plan(nullptr, 8, 97);
    for (size_t i = 0; i < names.size(); i++) {
        SCOPED_TRACE(names[i]);
        for (const std::vector<BatchItem>* other : {&many, &streamed, &lots}) {
            EXPECT_EQ((*other)[i].index, i);
            EXPECT_EQ((*other)[i].input, one[i].input);
            EXPECT_EQ((*other)[i].output, one[i].output);
            EXPECT_EQ((*other)[i].step, one[i].step);
            EXPECT_EQ((*other)[i].refusal, one[i].refusal);
        }
        const int n = int(i / 2);
        const bool first = i % 2 == 0, missing = n % 3 == 2;
        const std::string output = out + "/" + std::to_string(n) + ".x";
        std::string refusal = first && missing ? names[i] + ": No such file or directory"
                              : first && n == 7 ? "its output " + output + " is not a regular file"
                              : !first && !missing ? "its output " + output + " is also the output of " + names[i - 1]
                                                   : "";
        if (refusal.rfind(names[i], 0) != 0) {
            EXPECT_EQ(one[i].output, output);
        }
        EXPECT_EQ(one[i].refusal, refusal);
        EXPECT_EQ(one[i].step, refusal.empty() ? BatchStep::Convert : BatchStep::Refused);
    }
}

// Where the inputs are not all known at the start, an input that an earlier
// input writes is refused, as an output that is a later command-line name is.
TEST(BatchPlanner, RefusesInputsAndOutputsThatMeet) {
    TempDir dir;
    WriteFile(dir / "a.pic", {});
    WriteFile(dir / "a.x", {});
    WriteFile(dir / "c.pic", {});
    BatchSettings settings;
    const std::vector<std::string> names = {dir / "a.pic", dir / "a.x", dir / "b.pic", dir / "b.x", dir / "c.pic"};
    // b.x is named as an input but never created, so it does not stop b.pic from converting.
    WriteFile(dir / "b.pic", {});
    for (const std::string& name : names) settings.names.push_back(name.c_str());
    struct Expected {
        BatchStep step;
        std::string refusal;
    };
    // With all names known, a.pic is refused because a.x comes later in the list, and a.x because
    // its output is itself.
    const Expected known[] = {{BatchStep::Refused, "its output " + names[1] + " is one of the inputs"},
                              {BatchStep::Refused, "its output " + names[1] + " is one of the inputs"},
                              {BatchStep::Convert, ""},
                              {BatchStep::Refused, names[3] + ": No such file or directory"},
                              {BatchStep::Convert, ""}};
    // Streamed, a.pic is planned before a.x is seen and converts; a.x is then refused as its
    // output. b.x is also an output by then, but that it is missing is reported first.
    const Expected streamed[] = {{BatchStep::Convert, ""},
                                 {BatchStep::Refused, names[1] + ": is the output of " + names[0]},
                                 {BatchStep::Convert, ""},
                                 {BatchStep::Refused, names[3] + ": No such file or directory"},
                                 {BatchStep::Convert, ""}};
    for (bool isKnown : {true, false}) {
        SCOPED_TRACE(isKnown);
        BatchPlanner planner(settings, ".x", isKnown ? &settings.names : nullptr, 1);
        for (size_t i = 0; i < names.size(); i++) {
            const BatchItem item = planner.Plan(i, names[i], "");
            const Expected& e = (isKnown ? known : streamed)[i];
            EXPECT_EQ(item.step, e.step) << names[i];
            EXPECT_EQ(item.refusal, e.refusal) << names[i];
        }
    }
}

// Mirrored under the output folder, the folders made as they are needed.
TEST(BatchPlanner, MakesTheMirroredFolders) {
    TempDir dir;
    std::filesystem::create_directories(dir / "in/d/e");
    std::filesystem::create_directory(dir / "out");
    WriteFile(dir / "in/d/e/p.pic", {});
    BatchSettings settings;
    const std::string out = dir / "out";
    settings.outputFolder = out.c_str();
    BatchPlanner planner(settings, ".x", nullptr, 1);
    const BatchItem item = planner.Plan(0, dir / "in/d/e/p.pic", "d/e/");
    EXPECT_EQ(item.step, BatchStep::Convert) << item.refusal;
    EXPECT_EQ(item.output, out + "/d/e/p.x");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out/d/e"));
    EXPECT_TRUE(item.outputAbsent);

    // A folder the batch made is not looked in for outputs, yet an output
    // an earlier input claimed there is still found; one that was there
    // before the batch is looked at, and kept.
    WriteFile(dir / "in/d/e/p.bmp", {});
    const BatchItem again = planner.Plan(1, dir / "in/d/e/p.bmp", "d/e/");
    EXPECT_EQ(again.step, BatchStep::Refused);
    EXPECT_EQ(again.refusal, "its output " + out + "/d/e/p.x is also the output of " + std::string(dir / "in/d/e/p.pic"));
    std::filesystem::create_directories(dir / "in/f");
    std::filesystem::create_directory(dir / "out/f");
    WriteFile(dir / "in/f/q.pic", {});
    WriteFile(dir / "out/f/q.x", {});
    WriteFile(dir / "in/f/r.pic", {});
    const BatchItem before = planner.Plan(2, dir / "in/f/r.pic", "f/");
    EXPECT_EQ(before.step, BatchStep::Convert) << before.refusal;
    EXPECT_FALSE(before.outputAbsent);
    settings.care.keep = true;
    EXPECT_EQ(planner.Plan(3, dir / "in/f/q.pic", "f/").step, BatchStep::Kept);
}

}  // namespace
