/*
 * Checks the built-in sample catalogue from store/samples.h. It covers the count of samples, the
 * Arabic, French and English texts of each, their option labels and prices, and that every
 * sample's photo is embedded in the program. The local lines helper splits a description into the
 * sentence and feature lines the pattern check needs.
 */
#include <gtest/gtest.h>

#include <set>

#include "store/samples.h"
#include "util/embedded.h"
#include "util/text.h"

namespace {

// Splits at every newline and keeps empty pieces, so a blank line shows up as an empty part, and
// text with no newline gives one part. The views point into the caller's text, which must outlive
// them.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto end = text.find('\n');
        out.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return out;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

// Each description is one sentence about the product, then two or three "- " feature lines.
TEST(SampleCatalogue, TextsFollowThePatternInEveryLanguage) {
    const auto& catalogue = store::sampleCatalogue();
    // ASSERT, because the last check indexes catalogue[0].
    ASSERT_EQ(catalogue.size(), 8u);
    for (const auto& sample : catalogue) {
        for (const auto* text : {&sample.ar, &sample.fr, &sample.en}) {
            EXPECT_FALSE(text->name.empty()) << sample.photo;
            // Lengths are counted in code points, not bytes, since in UTF-8 Arabic letters take
            // more than one byte each.
            EXPECT_LE(util::codePoints(text->name), 150u);
            EXPECT_LE(util::codePoints(text->category), 60u);
            // The description must already be trimmed, so lines() cannot produce an empty last
            // part from a trailing newline.
            EXPECT_EQ(util::trim(text->description), text->description);
            const auto parts = lines(text->description);
            // Three or four parts means the opening sentence plus two or three feature lines.
            ASSERT_GE(parts.size(), 3u) << sample.photo << ": " << text->description;
            ASSERT_LE(parts.size(), 4u) << sample.photo;
            EXPECT_FALSE(parts[0].starts_with("-")) << sample.photo;
            EXPECT_TRUE(parts[0].ends_with(".")) << sample.photo << ": " << parts[0];
            // A feature line needs text after "- ", so a bare dash fails.
            for (std::size_t i = 1; i < parts.size(); ++i)
                EXPECT_TRUE(parts[i].starts_with("- ") && parts[i].size() > 2)
                    << sample.photo << ": " << parts[i];
        }
        std::set<std::string_view> labels;
        for (const auto& option : sample.options) {
            // insert returns false in second for a label already seen, so option labels must be
            // unique within a sample.
            EXPECT_TRUE(labels.insert(option.label).second) << sample.photo;
            EXPECT_GE(option.price, 0);
        }
        // Each photo name must resolve to an embedded assets/samples/<photo>.jpg.
        EXPECT_TRUE(util::embeddedFile("assets/samples/" + std::string(sample.photo) + ".jpg"))
            << sample.photo;
    }
    EXPECT_TRUE(catalogue[0].ar.description.starts_with("حقيبة يد من الجلد الصناعي الفاخر"));
}
