/*
 * Renders the Metaballs effect from the same maths in GLSL and in C++ (ShadeOf, run per row by
 * ShadeRowCpu through ShaderRows::Row). One table, MetaballsParamDefs, serves both the plug-in and
 * the animator, which loads its own fields from it in SyncFromParams. Once a frame, SetUniforms
 * moves up to ten blob centres, keeps them for ShadeOf and uploads them as two float arrays. Each
 * pixel then sums the blobs' inverse-distance fields and turns the total into a palette colour
 * over a dark background.
 */
#include "PluginShaderMetaballs.h"

#include "ShaderRows.h"

#include <algorithm>
#include <cmath>

using namespace ShaderMath;

std::vector<RShaderParamDef> MetaballsParamDefs()
{
    auto defs = CommonParamDefs(0.1f, 5.0f, 1.0f, 0.1f, QStringLiteral("%.1f"), 1.0f);
    defs.push_back(OwnParamDef(QStringLiteral("Blob Count"), QStringLiteral("uBlobCount"), 3.0f, 10.0f, 6.0f, 1.0f,
                               QStringLiteral("%.0f")));
    defs.push_back(OwnParamDef(QStringLiteral("Blob Size"), QStringLiteral("uBlobSize"), 0.01f, 0.15f, 0.05f, 0.005f,
                               QStringLiteral("%.3f")));
    defs.push_back(OwnParamDef(QStringLiteral("Sharpness"), QStringLiteral("uSharpness"), 0.5f, 3.0f, 1.0f, 0.1f,
                               QStringLiteral("%.1f")));
    defs.push_back(OwnParamDef(QStringLiteral("Color Shift"), QStringLiteral("uColorShift"), 0.0f, 6.28f, 0.0f, 0.1f,
                               QStringLiteral("%.2f")));
    return defs;
}

std::vector<RShaderParamDef> TPlgShaderMetaballs::ParamTable() { return MetaballsParamDefs(); }

TVmAnimMetaballs::TVmAnimMetaballs()
{
    // InitParams must run first so that SyncFromParams has values to read; the qualified call
    // names this class's version directly.
    InitParams();
    TVmAnimMetaballs::SyncFromParams();
}

void TVmAnimMetaballs::SyncFromParams()
{
    TVmAnimShaderBase::SyncFromParams();
    // This needs all seven entries (indices 0 to 6); a shorter list leaves the four fields as they
    // are.
    if (ParamValues.size() <= 6) return;
    BlobCount = ParamValues[3];
    BlobSize = ParamValues[4];
    Sharpness = ParamValues[5];
    ColorShift = ParamValues[6];
}

void TVmAnimMetaballs::SetUniforms(float)
{
    const float t = FTime;
    // int() truncates, so 6.7 draws 6 blobs, and the clamp keeps the loop inside the ten-slot
    // arrays; the GLSL likewise truncates uBlobCount and stops at n.
    FBlobs = std::clamp(int(BlobCount), 0, 10);
    for (int i = 0; i < FBlobs; ++i) {
        const float fi = float(i);
        // Each coordinate is 0.3 times a sine-cosine product, so every centre stays within 0.3 of
        // the screen centre in height units; the per-index phases give each blob its own path.
        FBlob[i] = {0.3f * std::sin(0.7f * t + 2.094f * fi) * std::cos(0.3f * t + fi),
                    0.3f * std::cos(0.5f * t + 1.571f * fi) * std::sin(0.4f * t + 0.7f * fi)};
        FBlobX[i] = FBlob[i].x;
        FBlobY[i] = FBlob[i].y;
    }
    // All ten slots are uploaded every frame; the shader ignores those past uBlobCount by breaking
    // out of its loop.
    SetUniformArray("uBlobX", FBlobX, 10);
    SetUniformArray("uBlobY", FBlobY, 10);
    SetUniform("uBlobCount", BlobCount);
    SetUniform("uBlobSize", BlobSize);
    SetUniform("uSharpness", Sharpness);
    SetUniform("uColorShift", ColorShift);
}

QString TVmAnimMetaballs::GetShaderSource() const
{
    // The blobs' centres, once a frame.
    QString s = QStringLiteral("uniform float uBlobCount;\nuniform float uBlobSize;\nuniform float uSharpness;\nuniform float uColorShift;\n"
                               "uniform float uBlobX[10];\nuniform float uBlobY[10];\n");
    s += HelpersGlsl();
    s += CosPaletteSkSL();
    s += QStringLiteral(R"GLSL(vec3 shade(vec2 pos) {
  vec2 uv = pos / iResolution.xy;
  float aspect = iResolution.x / iResolution.y;
  float t = iTime;
  vec2 p = vec2((uv.x - 0.5) * aspect, uv.y - 0.5);
  int n = int(uBlobCount);
  float field = 0.0;
  for (int i = 0; i < 10; i++) {
    if (i >= n) break;
    vec2 b = vec2(uBlobX[i], uBlobY[i]);
    field += uBlobSize / (length(p - b) + 0.001);
  }
  float edge = sstep(0.8, 1.2 * uSharpness, field);
  vec3 c = cosPalette(0.2 * field + 0.05 * t + uColorShift, vec3(0.5), vec3(0.5), vec3(1.0, 0.7, 0.4), vec3(0.0, 0.15, 0.20)) * edge;
  return mix(vec3(0.02, 0.01, 0.03), c, edge);
}
)GLSL");
    return s;
}

template <class F> TV3<F> TVmAnimMetaballs::ShadeOf(F X, F Y) const
{
    const float rx = FResolution[0], ry = FResolution[1];
    const TV2<F> uv{X / rx, Y / ry};
    const float aspect = rx / ry;
    const float t = FTime;
    const TV2<F> p{(uv.x - 0.5f) * aspect, uv.y - 0.5f};
    F field = 0.0f;
    for (int i = 0; i < FBlobs; ++i)
        field = field + BlobSize / (Length(TV2<F>{p.x - FBlob[i].x, p.y - FBlob[i].y}) + 0.001f);
    // With Sharpness 1 the edge runs from field 0.8 to 1.2, so about two blobs at that distance
    // cross it.
    const F edge = Smoothstep(0.8f, 1.2f * Sharpness, field);
    const TV3<F> c = CosPalette(0.2f * field + 0.05f * t + ColorShift, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f},
                                {1.0f, 0.7f, 0.4f}, {0.0f, 0.15f, 0.20f}) *
                     edge;
    // c is already scaled by edge, so the palette counts as edge squared: at edge 0.5 the result
    // is a quarter of the palette over half the background.
    return Mix(TV3<F>{0.02f, 0.01f, 0.03f}, c, edge);
}

template TVec3 TVmAnimMetaballs::ShadeOf<float>(float, float) const;
template TV3<TPack> TVmAnimMetaballs::ShadeOf<TPack>(TPack, TPack) const;

void TVmAnimMetaballs::ShadeRowCpu(int Y, int W, uint8_t* Out) const { ShaderRows::Row(*this, Y, W, Out); }

void TPlgShaderMetaballs::ApplyParams(const std::vector<float>& Values, TVmAnimMetaballs& Anim)
{
    // Seven values are needed, as in SyncFromParams; fewer leaves all four fields unchanged.
    if (Values.size() < 7) return;
    Anim.BlobCount = Values[3];
    Anim.BlobSize = Values[4];
    Anim.Sharpness = Values[5];
    Anim.ColorShift = Values[6];
}
