// The model reader (binary FBX with plain and zlib arrays, ASCII FBX, OBJ) on
// bytes in memory. Besides reading nothing outside the input, whatever mesh
// comes out must be usable by the 3-D effect: every index names a vertex and
// every position lies in -1..1.

#include "ModelMeshReader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    ModelMesh mesh;
    QString error;
    if (!readModelMeshData(bytes, QStringLiteral("input"), &mesh, &error))
        return 0;
    for (const ModelTriangle& t : qAsConst(mesh.triangles)) {
        for (int i : {t.a, t.b, t.c}) {
            if (i < 0 || i >= mesh.vertices.size())
                std::abort();
        }
    }
    for (const ModelVertex& v : qAsConst(mesh.vertices)) {
        if (!(std::fabs(v.x) <= 1.0f && std::fabs(v.y) <= 1.0f && std::fabs(v.z) <= 1.0f))
            std::abort();
    }
    return 0;
}
