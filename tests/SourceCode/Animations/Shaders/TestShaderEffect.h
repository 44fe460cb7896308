/*
 * Test effect whose GLSL source and C++ ShadeCpu compute the same colour per position, so the GPU
 * and C++ paths can be held against each other; SetUniforms passes Zoom and Shift to the shader
 * each frame.
 */
#pragma once
// Test effect: iTime, iMouse, two own uniforms, a loop and cosPalette, in
// GLSL and the same maths in C++.

#include "Shaders/VmAnimShaderBase.h"

#include <cmath>

class TTestShaderEffect : public TVmAnimShaderBase {
public:
    float Zoom = 3.0f;
    float Shift = 0.1f;
    // When set, GetShaderSource leaves out the semicolon after the return, so the GPU path fails
    // to compile.
    bool Broken = false;

protected:
    void SetUniforms(float) override
    {
        SetUniform("uZoom", Zoom);
        SetUniform("uShift", Shift);
    }

    QString GetShaderSource() const override
    {
        QString s = QStringLiteral("uniform float uZoom;\nuniform float uShift;\n") + CosPaletteSkSL();
        s += QStringLiteral(
            "vec3 shade(vec2 pos) {\n"
            "  vec2 uv = (pos - 0.5 * iResolution.xy) / iResolution.y * uZoom;\n"
            "  vec2 m = iMouse.xy / iResolution.xy;\n"
            "  float v = 0.0;\n"
            "  for (int i = 0; i < 4; i++) {\n"
            "    float fi = float(i);\n"
            "    v += sin(uv.x * (fi + 1.0) + iTime * 0.7 + fi) * cos(uv.y * (fi + 1.5) - iTime * 0.3 + m.x);\n"
            "  }\n"
            "  float t = v * 0.25 + uShift + m.y;\n"
            "  return cosPalette(t, vec3(0.5), vec3(0.5), vec3(1.0), vec3(0.0, 0.33, 0.67))");
        s += Broken ? QStringLiteral("\n}\n") : QStringLiteral(";\n}\n");
        return s;
    }

    void ShadeCpu(float X, float Y, float Rgb[3]) const override
    {
        // Centred on the frame and divided by its height on both axes; at 64 x 36 with Zoom 3, X =
        // 32 gives ux = 0.
        const float ux = (X - 0.5f * FResolution[0]) / FResolution[1] * Zoom;
        const float uy = (Y - 0.5f * FResolution[1]) / FResolution[1] * Zoom;
        // Each axis divided by its own resolution, matching iMouse.xy / iResolution.xy.
        const float mx = Mouse[0] / FResolution[0];
        const float my = Mouse[1] / FResolution[1];
        float v = 0.0f;
        for (int i = 0; i < 4; ++i) {
            const float fi = float(i);
            v += std::sin(ux * (fi + 1.0f) + FTime * 0.7f + fi) * std::cos(uy * (fi + 1.5f) - FTime * 0.3f + mx);
        }
        const float t = v * 0.25f + Shift + my;
        const float d[3] = {0.0f, 0.33f, 0.67f};
        // Mirrors the cosPalette arguments; t = 0 gives red 0.5 + 0.5 * cos(0) = 1.0.
        for (int c = 0; c < 3; ++c) Rgb[c] = 0.5f + 0.5f * std::cos(6.28318f * (1.0f * t + d[c]));
    }
};
