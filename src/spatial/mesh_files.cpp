/*
 * Writes triangle meshes as text in two formats and reads the vertices of an .obj file back. The
 * three public functions open their file through open(), whose handle closes itself on every
 * return path. The writers print everything first and then ask the stream once whether an error
 * occurred. The reader gathers vertices in a vector and hands out a block only after the whole
 * file has passed its checks, so a caller gets all vertices or none. Faces and normals are not
 * read back.
 */
#include "spatial/mesh_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kNameCapacity = 256;  // characters of a file name, the terminating zero included
constexpr int kLineCapacity = 256;          // a line of up to 255 characters and its zero
// Added to the length of a normal, so a triangle without area gives 0 / guard = 0 and not 0 / 0.
constexpr double kNormalGuard = 2.23e-9;
constexpr int kMaxNumbersPerVertexLine = 5;

// unique_ptr calls its deleter only for a non-null pointer, so a failed open never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Gives an empty handle for a null prefix, a name that is too long or a failed fopen, and callers
// test for that. With ".obj", a prefix of 251 characters makes 255 plus the zero and passes; 252
// is refused.
File open(const char* prefix, const char* extension, const char* mode) {
    if (!prefix) return nullptr;
    const std::string name = std::string(prefix) + extension;
    if (name.size() + 1 > kNameCapacity) return nullptr;
    return File(std::fopen(name.c_str(), mode));
}

// i is zero-based and not range-checked. The product is taken in size_t, so a large index does not
// overflow int.
const double* vertex(const double* vertices, int i) {
    return vertices + 3 * static_cast<std::size_t>(i);
}

// The normal is (b - a) x (c - a), so its side follows the vertex order: (0,0,0), (1,0,0), (0,1,0)
// gives (0, 0, 1), and swapping two vertices flips it.
void write_face_normal(std::FILE* f, const double* a, const double* b, const double* c) {
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    double nrm[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double length = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]) + kNormalGuard;
    std::fprintf(f, "vn %f %f %f\n", nrm[0] / length, nrm[1] / length, nrm[2] / length);
}

// Any other character acts as a separator. A run such as "1-2" stays in one piece, and the
// whole-run test in parse_vertex_line then rejects it.
bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

// The numbers of one vertex line into xyz; false when the line is not a vertex of three to five
// numbers that each parse whole.
bool parse_vertex_line(const char* line, double xyz[3]) {
    int count = 0;
    const char* p = line;
    while (*p) {
        if (!is_number_char(*p)) {
            ++p;
            continue;
        }
        const char* start = p;
        while (*p && is_number_char(*p)) ++p;
        // The copy ends where the run ends, so strtod cannot read past it and end can be compared
        // with the run's size. The finite test catches overflow such as "1e999".
        const std::string run(start, p);
        char* end = nullptr;
        const double value = std::strtod(run.c_str(), &end);
        if (end != run.c_str() + run.size() || !std::isfinite(value)) return false;
        if (++count > kMaxNumbersPerVertexLine) return false;
        // A fourth and fifth number must parse as well, but their values are dropped.
        if (count <= 3) xyz[count - 1] = value;
    }
    return count >= 3;
}

// Reads a line into buffer; false at the end of the file or for a line that does not fit.
bool read_line(std::FILE* f, char (&buffer)[kLineCapacity], bool* tooLong) {
    // False means end of file or a read error. A line that overfills the buffer returns true with
    // *tooLong set, and the caller must test that flag before using the text.
    if (!std::fgets(buffer, kLineCapacity, f)) return false;
    const std::size_t length = std::strlen(buffer);
    *tooLong = length == kLineCapacity - 1 && buffer[length - 1] != '\n' && !std::feof(f);
    return true;
}

bool is_vertex_line(const char* line) {
    return std::strstr(line, "v ") != nullptr;
}

}  // namespace

bool hull_write_m(const double* vertices, int n, const int* faces, int nF, const char* prefix) {
    const File f = open(prefix, ".m", "w");
    if (!f) return false;
    std::fprintf(f.get(), "vertices = [\n");
    for (int i = 0; i < n; ++i) {
        const double* v = vertex(vertices, i);
        std::fprintf(f.get(), "%f, %f, %f;\n", v[0], v[1], v[2]);
    }
    std::fprintf(f.get(), "];\n\n\nfaces = [\n");
    for (int i = 0; i < nF; ++i) {
        const int* t = faces + 3 * i;
        // Indices are zero-based in memory and 1-based in the file.
        std::fprintf(f.get(), " %u, %u, %u;\n", static_cast<unsigned>(t[0] + 1), static_cast<unsigned>(t[1] + 1),
                     static_cast<unsigned>(t[2] + 1));
    }
    std::fprintf(f.get(), "];\n\n\n");
    // The stream's error flag stays set once raised, so this one test covers all the prints above.
    return std::ferror(f.get()) == 0;
}

bool hull_write_obj(const double* vertices, int n, const int* faces, int nF, int perFaceVertices, const char* prefix) {
    const File f = open(prefix, ".obj", "w");
    if (!f) return false;
    std::fprintf(f.get(), "o\n");
    if (perFaceVertices) {
        // Vertices go out in face order, 3 * nF of them, and shared corners are repeated.
        for (int i = 0; i < nF; ++i)
            for (int k = 0; k < 3; ++k) {
                const double* v = vertex(vertices, faces[3 * i + k]);
                std::fprintf(f.get(), "v %f %f %f\n", v[0], v[1], v[2]);
            }
    } else {
        for (int i = 0; i < n; ++i) {
            const double* v = vertex(vertices, i);
            std::fprintf(f.get(), "v %f %f %f\n", v[0], v[1], v[2]);
        }
    }
    for (int i = 0; i < nF; ++i) {
        const int* t = faces + 3 * i;
        write_face_normal(f.get(), vertex(vertices, t[0]), vertex(vertices, t[1]), vertex(vertices, t[2]));
    }
    for (int i = 0; i < nF; ++i) {
        const unsigned face = static_cast<unsigned>(i + 1);
        unsigned a, b, c;
        if (perFaceVertices) {
            // Matches the order written above: face 2 owns vertices 4, 5 and 6.
            a = 3 * face - 2, b = 3 * face - 1, c = 3 * face;
        } else {
            a = static_cast<unsigned>(faces[3 * i] + 1), b = static_cast<unsigned>(faces[3 * i + 1] + 1),
            c = static_cast<unsigned>(faces[3 * i + 2] + 1);
        }
        // The empty middle field means no texture index. Normals were written one per face in face
        // order, so the face number is also the normal's index.
        std::fprintf(f.get(), "f %u//%u %u//%u %u//%u\n", a, face, b, face, c, face);
    }
    return std::ferror(f.get()) == 0;
}

void hull_read_obj(const char* prefix, double** vertices, int* n) {
    *vertices = nullptr;
    *n = 0;
    const File f = open(prefix, ".obj", "r");
    if (!f) return;
    std::vector<double> read;
    char line[kLineCapacity];
    bool tooLong = false;
    while (read_line(f.get(), line, &tooLong)) {
        if (tooLong) return;
        // The writer's "o", "vn" and "f" lines do not contain "v " and are skipped. A match also
        // proves the line is not empty, which the index of its last character below relies on.
        if (!is_vertex_line(line)) continue;
        // Every vertex line that the writer makes ends with a newline: one without it was cut off.
        const bool complete = line[std::strlen(line) - 1] == '\n';
        double xyz[3];
        if (!complete || !parse_vertex_line(line, xyz)) return;
        read.insert(read.end(), xyz, xyz + 3);
    }
    // read_line returns false for a read error as well as for the end of the file, so the error
    // flag decides whether the data is complete.
    if (read.empty() || std::ferror(f.get())) return;
    // The caller releases the block with free, so it must come from malloc and cannot be the
    // vector's own storage.
    double* block = static_cast<double*>(std::malloc(read.size() * sizeof(double)));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, read.data(), read.size() * sizeof(double));
    *vertices = block;
    *n = static_cast<int>(read.size() / 3);
}
