#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/Locale.h"
#include "foundation/Localized.h"
#include "foundation/Singletons.h"
#include "foundation/UUID.h"

namespace {

// A resources folder of the test's own, made the bundle's for the test.
class LocalizedTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("TROVANE_RESOURCES")) old_ = old;
        dir_ = std::filesystem::temp_directory_path() / ("resources-" + ns::UUID().UUIDString());
        std::filesystem::create_directories(dir_ / "en.lproj");
        setenv("TROVANE_RESOURCES", dir_.c_str(), 1);
        ns::Singletons::resetAll();
    }
    void TearDown() override {
        if (old_) setenv("TROVANE_RESOURCES", old_->c_str(), 1);
        else unsetenv("TROVANE_RESOURCES");
        ns::Singletons::resetAll();
        std::filesystem::remove_all(dir_);
    }
    void write(const std::string& relative, const std::string& bytes) {
        std::filesystem::create_directories((dir_ / relative).parent_path());
        std::ofstream(dir_ / relative, std::ios::binary) << bytes;
    }

    std::filesystem::path dir_;
    std::optional<std::string> old_;
};

} // namespace

TEST_F(LocalizedTest, LooksUpTablesAndFallsBackToTheKey) {
    write("en.lproj/Localizable.strings", "/* the default table */\n\"Cancel\" = \"Abort\";\n\"Done\" = \"Fertig\";\n");
    write("en.lproj/BPDownloading.strings",
          "// downloads\n\"%@ (waiting)\" = \"%@ (queued)\";\n\"Quote\" = \"say \\\"hi\\\"\\n\";\n");
    EXPECT_EQ(ns::localized("Cancel"), "Abort");
    EXPECT_EQ(ns::localized("Done", "Localizable"), "Fertig");
    EXPECT_EQ(ns::localized("%@ (waiting)", "BPDownloading"), "%@ (queued)");
    EXPECT_EQ(ns::localized("Quote", "BPDownloading"), "say \"hi\"\n");
    EXPECT_EQ(ns::localized("Missing key", "BPDownloading"), "Missing key");
    EXPECT_EQ(ns::localized("Cancel", "NoSuchTable"), "Cancel");
    EXPECT_EQ(ns::localizationResourcesPath(), dir_.string());
}

TEST_F(LocalizedTest, ReadsUTF16TablesAndKeepsItsCache) {
    std::u16string text = u"\uFEFF\"Files\" = \"Dateien\";\n\"Über\" = \"About ü\";\n";
    std::string bytes;
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    write("en.lproj/Trovane.strings", bytes);
    EXPECT_EQ(ns::localized("Files", "Trovane"), "Dateien");
    EXPECT_EQ(ns::localized("Über", "Trovane"), "About ü");

    // Cached until the tables are reset.
    write("en.lproj/Trovane.strings", "\"Files\" = \"Changed\";");
    EXPECT_EQ(ns::localized("Files", "Trovane"), "Dateien");
    ns::resetLocalizedTables();
    EXPECT_EQ(ns::localized("Files", "Trovane"), "Changed");
}

TEST_F(LocalizedTest, BrokenTableShowsKeysAndLanguageFolderWins) {
    write("en.lproj/Broken.strings", "\"a\" = \"b\" \"c\" = ;;; garbage");
    EXPECT_EQ(ns::localized("a", "Broken"), "a");
    write("en.lproj/T.strings", "\"Hello\" = \"Hello\";");
    write("de.lproj/T.strings", "\"Hello\" = \"Hallo\";");
    EXPECT_EQ(ns::localized("Hello", "T"), "Hello");
    ns::Locale::setCurrentLocale("de_DE");
    EXPECT_EQ(ns::localized("Hello", "T"), "Hallo");
}
