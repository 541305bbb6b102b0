// Measures the screen once at start-up: the visible width in logical pixels and its left edge.
#pragma once

struct DisplayScaling {
    static inline int STAGEHEIGHTScale = 525;
    static inline double rescaleRatio = 0;
    // Writes Main::STAGEWIDTHScale and Main::STAGEOFFSETTO0 from the platform's full-screen size.
    static void resize();
    // The same arithmetic on given values, for a screen of width x height device pixels.
    static void compute(int width, int height, bool immersive, int immersiveW, int immersiveH, int& widthScale,
                        int& offset);
};
