#pragma once

// Model files to triangle meshes: binary FBX (32-bit and 64-bit node
// headers, plain and zlib arrays), ASCII FBX and Wavefront OBJ. Only
// positions and polygon indices are read; every axis is stretched to -1..1.

#include <QByteArray>
#include <QString>
#include <QVector>

struct ModelVertex
{
    float x = 0, y = 0, z = 0;
};

struct ModelTriangle
{
    int a = 0, b = 0, c = 0;
};

struct ModelMesh
{
    QVector<ModelVertex> vertices;
    QVector<ModelTriangle> triangles;
};

struct FbxCursor
{
    QByteArray data;
    qint64 pos = 27;
    bool error = false;
    bool wideHeaders = false; // version 7500 and later: 64-bit node header fields
};

struct FbxProperty
{
    char type = 0;
    QByteArray bytes;
    int arrayCount = 0;
    QString text;
    double real = 0.0;
    qint64 integer = 0;
};

struct FbxNode
{
    QString name;
    QVector<FbxProperty> properties;
    QVector<FbxNode> children;
    qint64 endOffset = 0;
};

// Files above this size are refused before they are read.
constexpr qint64 kModelFileMaxBytes = 1024LL * 1024 * 1024;

bool readModelMesh(const QString& path, ModelMesh* mesh, QString* error);
// The same on bytes already in memory (name is used in messages).
bool readModelMeshData(const QByteArray& data, const QString& name, ModelMesh* mesh, QString* error);
FbxNode readFbxNode(FbxCursor& cursor, int depth);
void collectFbxGeometry(const FbxNode& node, ModelMesh& mesh);
QVector<double> asciiFbxValues(const QString& text, const QString& key);
