// An image frame and a 3-D model frame on a 544 × 320 map on one core, and
// the model reader on a 7500 FBX of 500,000 vertices and 1,000,000 triangles
// with zlib arrays, beside a bare uncompress of the same arrays.
#include "EffectBenchSupport.h"
#include "FbxFixtures.h"
#include "ImageEffect.h"
#include "Model3DEffect.h"
#include "ModelMeshReader.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <zlib.h>

namespace {

QTemporaryDir& benchDir()
{
    static QTemporaryDir d;
    return d;
}

// A w × h grid of vertices with two triangles per cell.
QByteArray gridFbx(int w, int h)
{
    {
        QVector<double> pos;
        pos.reserve(w * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pos << x << y << ((x * 7 + y * 13) % 17);
        QVector<qint32> idx;
        idx.reserve((w - 1) * (h - 1) * 6);
        for (int y = 0; y + 1 < h; ++y)
            for (int x = 0; x + 1 < w; ++x) {
                const int a = y * w + x;
                idx << a << a + 1 << ~(a + w);
                idx << a + 1 << a + w + 1 << ~(a + w);
            }
        return fbxfixture::file(7500, {fbxfixture::objects({fbxfixture::geometry(pos, idx, true)})});
    }
}

// 500,000 vertices, about 1,000,000 triangles.
const QByteArray& bigFbx()
{
    static const QByteArray data = gridFbx(1000, 500);
    return data;
}

void BM_ReadModelMesh7500(benchmark::State& state)
{
    const QString path = benchDir().filePath(QStringLiteral("big.fbx"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bigFbx());
    f.close();
    for (auto _ : state) {
        ModelMesh mesh;
        QString error;
        if (!readModelMesh(path, &mesh, &error))
            state.SkipWithError("read failed");
        state.counters["vertices"] = mesh.vertices.size();
        state.counters["triangles"] = mesh.triangles.size();
    }
}
BENCHMARK(BM_ReadModelMesh7500)->Unit(benchmark::kMillisecond)->Iterations(5);

// The bare inflation of the same two arrays.
void BM_BareUncompress(benchmark::State& state)
{
    const int w = 1000, h = 500;
    QVector<double> pos(w * h * 3, 1.0);
    QVector<qint32> idx((w - 1) * (h - 1) * 6, 1);
    auto pack = [](const char* p, int n) {
        uLongf len = compressBound(uLong(n));
        QByteArray out(int(len), Qt::Uninitialized);
        compress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(p), uLong(n));
        out.resize(int(len));
        return out;
    };
    const QByteArray a = pack(reinterpret_cast<const char*>(pos.constData()), pos.size() * 8);
    const QByteArray b = pack(reinterpret_cast<const char*>(idx.constData()), idx.size() * 4);
    QByteArray out(pos.size() * 8, Qt::Uninitialized);
    for (auto _ : state) {
        uLongf n = uLongf(out.size());
        uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(a.constData()),
                   uLong(a.size()));
        n = uLongf(idx.size() * 4);
        uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(b.constData()),
                   uLong(b.size()));
    }
}
BENCHMARK(BM_BareUncompress)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ImageFrame(benchmark::State& state)
{
    QImage img(1920, 1080, QImage::Format_ARGB32);
    QPainter p(&img);
    p.fillRect(img.rect(), QLinearGradient(0, 0, 1920, 1080));
    p.end();
    const QString path = benchDir().filePath(QStringLiteral("pic.png"));
    img.save(path);
    auto* e = new ImageEffect;
    e->loadImage(path);
    effectbench::measureFrames<ImageEffect>(state, e, 1);
}
BENCHMARK(BM_ImageFrame)->Unit(benchmark::kMillisecond);

// The argument is the grid side: 100 gives about 20,000 triangles (about
// 45,000 samples), 1000 the large grid (one sample at least per triangle).
void BM_Model3DFrame(benchmark::State& state)
{
    const QString path = benchDir().filePath(QStringLiteral("grid%1.fbx").arg(state.range(0)));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(state.range(0) >= 1000 ? bigFbx() : gridFbx(int(state.range(0)), int(state.range(0))));
    f.close();
    auto* e = new Model3DEffect(false);
    e->loadModel(path);
    effectbench::measureFrames<Model3DEffect>(state, e, 1);
}
BENCHMARK(BM_Model3DFrame)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return effectbench::runBenchmarks(argc, argv);
}
