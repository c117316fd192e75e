/*
 * Checks the writers of MATLAB and OBJ mesh files and the reader of OBJ vertices. Each test works
 * in its own temporary directory, and files are named by a prefix to which the library adds the
 * extension. Writer output is compared as text or read back, while the reader is also fed damaged
 * files written by hand, for which it must return no array and a count of zero.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "spatial/mesh_files.h"

namespace {

namespace fs = std::filesystem;

const std::vector<double> kTetrahedron = {1, 1, 1, 1, -1, -1, -1, 1, -1, -1, -1, 1};
// Indices count from zero here and from one in the files. Each edge occurs once in each direction,
// so the surface is closed.
const std::vector<int> kTetrahedronFaces = {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};

// Creates the directory before each test and removes it with all files afterwards. The test name
// in the path keeps the tests of this fixture apart.
class MeshFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("orbelane_mesh_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string prefix(const char* name) const { return (dir_ / name).string(); }

    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call reads it.
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    // Copies the vertices into a vector and frees the array from the reader. A null array must
    // come with n = 0; starting n at -1 reveals a count that was not set.
    static std::vector<double> read_obj(const std::string& prefix) {
        double* vertices = nullptr;
        int n = -1;
        hull_read_obj(prefix.c_str(), &vertices, &n);
        const std::unique_ptr<double, decltype(&std::free)> own(vertices, &std::free);
        if (!vertices) {
            EXPECT_EQ(n, 0);
            return {};
        }
        return std::vector<double>(vertices, vertices + 3 * n);
    }

    fs::path dir_;
};

}  // namespace

TEST_F(MeshFiles, MatlabTextListsVerticesAndOneBasedFaces) {
    ASSERT_TRUE(hull_write_m(kTetrahedron.data(), 4, kTetrahedronFaces.data(), 4, prefix("tet").c_str()));
    EXPECT_EQ(read(prefix("tet") + ".m"),
              "vertices = [\n"
              "1.000000, 1.000000, 1.000000;\n1.000000, -1.000000, -1.000000;\n"
              "-1.000000, 1.000000, -1.000000;\n-1.000000, -1.000000, 1.000000;\n"
              "];\n\n\n"
              "faces = [\n 1, 2, 3;\n 1, 4, 2;\n 1, 3, 4;\n 2, 4, 3;\n];\n\n\n");
}

TEST_F(MeshFiles, ObjVerticesSurviveWritingAndReading) {
    std::vector<double> vertices = kTetrahedron;
    // It is written as -0.123456, an error of 4e-7, which the tolerance of 5e-7 just covers.
    vertices[4] = -0.1234564;  // read back to six decimals
    ASSERT_TRUE(hull_write_obj(vertices.data(), 4, kTetrahedronFaces.data(), 4, 0, prefix("shared").c_str()));
    const std::vector<double> back = read_obj(prefix("shared"));
    ASSERT_EQ(back.size(), vertices.size());
    for (std::size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], vertices[i], 5e-7) << i;
    const std::string text = read(prefix("shared") + ".obj");
    // rfind limited to position 0 succeeds only if the text begins with this string.
    EXPECT_EQ(text.rfind("o\nv 1.000000 1.000000 1.000000\n", 0), 0u);
    // Each corner is written as vertex//normal, both counted from one, with one normal per face.
    EXPECT_NE(text.find("\nf 1//1 2//1 3//1\n"), std::string::npos);

    ASSERT_TRUE(hull_write_obj(vertices.data(), 4, kTetrahedronFaces.data(), 4, 1, prefix("own").c_str()));
    const std::vector<double> perFace = read_obj(prefix("own"));
    // The flag 1 repeats shared vertices: 4 faces of 3 vertices of 3 numbers make 36 values
    // instead of 12.
    ASSERT_EQ(perFace.size(), 3u * 3 * 4) << "three vertices of its own per face";
    // 9 skips the first face and 3 the first vertex of the second. That face is {0, 3, 1}, so its
    // second vertex must equal vertex 3 of the input.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(perFace[9 + 3 + k], vertices[3 * 3 + k], 5e-7);
    EXPECT_NE(read(prefix("own") + ".obj").find("\nf 4//2 5//2 6//2\n"), std::string::npos);
}

TEST_F(MeshFiles, MissingEmptyCutOffOrMalformedFilesGiveNoArray) {
    EXPECT_TRUE(read_obj(prefix("absent")).empty());
    ASSERT_TRUE(hull_write_obj(kTetrahedron.data(), 4, kTetrahedronFaces.data(), 4, 0, prefix("whole").c_str()));
    const std::string whole = read(prefix("whole") + ".obj");
    // Position of the line end before the first normal. Cutting there removes only the newline
    // after the last vertex, and the reader must still refuse the file, since an unfinished line
    // could hold a shortened number.
    const std::size_t lastVertexEnd = whole.find("vn") - 1;

    // For cut_mid_line, the search from position 30 passes the first vertex line and finds the
    // second at 33; four characters more leave that line as "v 1.00".
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no_vertices", "o\nvn 0 0 1\nf 1//1 2//1 3//1\n"},
        {"cut_mid_line", whole.substr(0, whole.find("1.000000", 30) + 4)},
        {"cut_last_vertex", whole.substr(0, lastVertexEnd)},
        {"two_numbers", "o\nv 1.0 2.0\n"},
        {"six_numbers", "o\nv 1 2 3 4 5 6\n"},
        {"letters", "o\nv 1.0 x 2.0 e\n"},
        {"double_dot", "o\nv 1.0.0 2.0 3.0\n"},
        {"overflow", "o\nv 1e999 0 0\n"},
        {"long_line", "o\nv 1 2 3" + std::string(300, ' ') + "\n"},
    };
    for (const auto& c : cases) {
        write(prefix(c.name) + ".obj", c.text);
        EXPECT_TRUE(read_obj(prefix(c.name)).empty()) << c.name;
    }
    // Up to five numbers are accepted on a vertex line, whereas the six in the case above make the
    // file invalid.
    write(prefix("five") + ".obj", "o\nv 1 2 3 4 5\n");
    EXPECT_EQ(read_obj(prefix("five")), (std::vector<double>{1, 2, 3})) << "a fourth and fifth number are ignored";
}

TEST_F(MeshFiles, NamesTooLongAreRefused) {
    const std::string longPrefix = prefix("x") + std::string(300, 'y');
    EXPECT_FALSE(hull_write_m(kTetrahedron.data(), 4, kTetrahedronFaces.data(), 4, longPrefix.c_str()));
    EXPECT_FALSE(hull_write_obj(kTetrahedron.data(), 4, kTetrahedronFaces.data(), 4, 0, longPrefix.c_str()));
    EXPECT_TRUE(read_obj(longPrefix).empty());
    // Here the name is short enough, but the directory does not exist, so opening the file must
    // fail.
    EXPECT_FALSE(hull_write_m(kTetrahedron.data(), 4, kTetrahedronFaces.data(), 4, (prefix("no/such/dir")).c_str()));
}
