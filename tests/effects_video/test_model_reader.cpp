// The model reader on hand-built binary FBX files (32-bit and 64-bit node
// headers, plain and zlib arrays), ASCII FBX and OBJ text; damaged files by
// every truncation and a bounded fuzz run.

#include "FbxFixtures.h"
#include "ModelMeshReader.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using fbxfixture::geometry;
using fbxfixture::objects;

const QVector<double> kQuadPositions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
const QVector<qint32> kQuadIndices = {0, 1, 2, -4};

std::vector<std::array<int, 3>> tris(const ModelMesh& m)
{
    std::vector<std::array<int, 3>> out;
    for (const ModelTriangle& t : m.triangles)
        out.push_back({t.a, t.b, t.c});
    return out;
}

TEST(ModelReader, BinaryFbxAcrossVersionsAndEncodings)
{
    for (quint32 version : {7400u, 7500u, 7700u}) {
        for (bool zlib : {false, true}) {
            const QByteArray data =
                fbxfixture::file(version, {objects({geometry(kQuadPositions, kQuadIndices, zlib)})});
            ModelMesh mesh;
            QString error;
            ASSERT_TRUE(readModelMeshData(data, QStringLiteral("m"), &mesh, &error))
                << version << " zlib=" << zlib << " " << error.toStdString();
            EXPECT_EQ(mesh.vertices.size(), 4);
            EXPECT_EQ(tris(mesh), (std::vector<std::array<int, 3>>{{0, 1, 2}, {0, 2, 3}})) << version;
            EXPECT_FLOAT_EQ(mesh.vertices[2].x, 1.0f);
            EXPECT_FLOAT_EQ(mesh.vertices[0].y, -1.0f);
            EXPECT_FLOAT_EQ(mesh.vertices[0].z, 0.0f);
        }
    }
}

TEST(ModelReader, TwoGeometriesHaveTheirOwnIndexBase)
{
    QVector<double> cube;
    for (int i = 0; i < 8; ++i)
        cube << (i & 1) << ((i >> 1) & 1) << ((i >> 2) & 1);
    const QByteArray data = fbxfixture::file(
        7500, {objects({geometry(cube, {0, 1, -3}, true), geometry(cube, {0, 1, -3}, false)})});
    ModelMesh mesh;
    ASSERT_TRUE(readModelMeshData(data, QStringLiteral("m"), &mesh, nullptr));
    EXPECT_EQ(mesh.vertices.size(), 16);
    EXPECT_EQ(tris(mesh), (std::vector<std::array<int, 3>>{{0, 1, 2}, {8, 9, 10}}));
}

TEST(ModelReader, PolygonRuleTable)
{
    struct Case
    {
        QVector<qint32> indices;
        std::vector<std::array<int, 3>> want;
    };
    const std::vector<Case> cases = {
        {{0, 1, 2, -4}, {{0, 1, 2}, {0, 2, 3}}},
        {{0, 1, -3}, {{0, 1, 2}}},
        {{3, -1}, {}},
        {{0, 1, 2, 3}, {{0, 1, 2}, {0, 2, 3}}},
        // A triangle naming a vertex the geometry does not have is dropped.
        {{0, 1, 9, -1, 0, 1, -3}, {{0, 1, 2}}},
    };
    for (const Case& c : cases) {
        ModelMesh mesh;
        ASSERT_TRUE(readModelMeshData(fbxfixture::file(7400, {objects({geometry(kQuadPositions, c.indices, false)})}),
                                      QStringLiteral("m"), &mesh, nullptr));
        EXPECT_EQ(tris(mesh), c.want);
    }
}

TEST(ModelReader, TextFormsAndNormalisation)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        int vertices;
        std::vector<std::array<int, 3>> want;
    };
    const std::vector<Case> cases = {
        {"ascii fbx", "Vertices: *9 {\n a: 0,0,0,1,0,0,0,1,0\n}\nPolygonVertexIndex: *3 {\n a: 0,1,-3\n}\n", 3,
         {{0, 1, 2}}},
        {"obj quad with slashes", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/2/2 3/3/3 4/4/4\n",
         4, {{0, 1, 2}, {0, 2, 3}}},
        {"obj negative indices", "v 0 0 0\r\nv 1 0 0\r\n  v 0 1 0\r\nf -3 -2 -1\r\n", 3, {{0, 1, 2}}},
        {"obj index 0 dropped", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\nf 1 2 3\n", 3, {{0, 1, 2}}},
        {"obj non-finite vertex dropped", "v 0 0 0\nv nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 3 4\nf 1 2 3\n", 3,
         {{0, 1, 2}}},
    };
    for (const Case& c : cases) {
        ModelMesh mesh;
        ASSERT_TRUE(readModelMeshData(c.text, QStringLiteral("m"), &mesh, nullptr)) << c.name;
        EXPECT_EQ(mesh.vertices.size(), c.vertices) << c.name;
        EXPECT_EQ(tris(mesh), c.want) << c.name;
    }
    ModelMesh mesh;
    ASSERT_TRUE(readModelMeshData("v 10 -1 5\nv 20 3 5\nv 15 0 5\n", QStringLiteral("m"), &mesh, nullptr));
    EXPECT_FLOAT_EQ(mesh.vertices[0].x, -1.0f);
    EXPECT_FLOAT_EQ(mesh.vertices[1].x, 1.0f);
    EXPECT_FLOAT_EQ(mesh.vertices[0].y, -1.0f);
    EXPECT_FLOAT_EQ(mesh.vertices[1].y, 1.0f);
    EXPECT_FLOAT_EQ(mesh.vertices[2].z, 0.0f);
}

TEST(ModelReader, FailuresSayWhy)
{
    QTemporaryDir dir;
    QString error;
    ModelMesh mesh;
    mesh.vertices.append({7, 7, 7});
    EXPECT_FALSE(readModelMesh(dir.filePath(QStringLiteral("none.fbx")), &mesh, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("无法打开：")));
    QByteArray magicOnly("Kaydara FBX Binary  ");
    magicOnly.append('\0').append('\x1a').append('\0').append(QByteArray(4, '\0'));
    EXPECT_FALSE(readModelMeshData(magicOnly, QStringLiteral("x"), &mesh, &error));
    EXPECT_EQ(error, QStringLiteral("未找到顶点数据：x"));
    EXPECT_FALSE(readModelMeshData("hello\nworld", QStringLiteral("x"), &mesh, &error));
    EXPECT_EQ(mesh.vertices.size(), 1); // unchanged on failure
    EXPECT_FALSE(readModelMeshData("v 1 2 3", QStringLiteral("x"), nullptr, &error));
}

// Every prefix of the fixtures, and random damage: never a read outside the
// data (the sanitizer tree checks), and whatever comes out is consistent.
TEST(ModelReader, TruncationsAndFuzzStayInBounds)
{
    const QVector<QByteArray> fixtures = {
        fbxfixture::file(7400, {objects({geometry(kQuadPositions, kQuadIndices, true)})}),
        fbxfixture::file(7500, {objects({geometry(kQuadPositions, kQuadIndices, false)})}),
    };
    auto consistent = [](const ModelMesh& m) {
        for (const ModelTriangle& t : m.triangles) {
            for (int i : {t.a, t.b, t.c}) {
                if (i < 0 || i >= m.vertices.size())
                    return false;
            }
        }
        for (const ModelVertex& v : m.vertices) {
            if (!(std::fabs(v.x) <= 1.0f && std::fabs(v.y) <= 1.0f && std::fabs(v.z) <= 1.0f))
                return false;
        }
        return true;
    };
    for (const QByteArray& f : fixtures) {
        for (int n = 0; n < f.size(); ++n) {
            ModelMesh mesh;
            readModelMeshData(f.left(n), QStringLiteral("cut"), &mesh, nullptr);
            ASSERT_TRUE(consistent(mesh)) << n;
        }
    }
    QRandomGenerator rng(1234);
    for (int round = 0; round < 3000; ++round) {
        QByteArray f = fixtures.at(round % fixtures.size());
        const int flips = 1 + int(rng.bounded(8));
        for (int k = 0; k < flips; ++k)
            f[int(rng.bounded(f.size()))] = char(rng.bounded(256));
        ModelMesh mesh;
        readModelMeshData(f, QStringLiteral("fuzz"), &mesh, nullptr);
        ASSERT_TRUE(consistent(mesh)) << round;
    }
}

} // namespace
