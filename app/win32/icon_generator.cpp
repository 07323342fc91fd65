// Draws the application icon into a .ico file at build time: one 48 x 48 image with a
// 256-colour palette and a transparency mask. The shapes are those of
// packaging/icons/zelvor-updater.svg (a download arrow into a chip whose die is a turtle-shell
// hexagon); change both together.
//
// Each pixel is sampled 4 x 4 times. A pixel that is mostly outside every shape is
// transparent; any other takes the colour of its samples, blended in quarter steps when two
// colours meet in it, which keeps the palette small (base colours and their blends).
//
//   zelvor_icon_generator <output.ico>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <tuple>
#include <vector>

namespace {

constexpr int kSize = 48;
constexpr int kSamples = 4;  // per axis

struct Rgb {
    int r, g, b;
};
const Rgb kColours[] = {
    {0x1d, 0x62, 0x73},  // 0 body
    {0x24, 0x75, 0x87},  // 1 body, upper half
    {0xc9, 0xd6, 0xda},  // 2 pins and chip outline
    {0x22, 0x29, 0x2e},  // 3 chip
    {0x7c, 0xcf, 0x5f},  // 4 shell
    {0x4f, 0x9d, 0x3c},  // 5 shell, inner plate
    {0xff, 0xd2, 0x4a},  // 6 arrow
};
constexpr int kColourCount = sizeof kColours / sizeof kColours[0];
constexpr int kTransparent = -1;

bool InRoundedRect(double px, double py, double x, double y, double w, double h, double r) {
    if (px < x || py < y || px > x + w || py > y + h) return false;
    const double cx = px < x + r ? x + r : (px > x + w - r ? x + w - r : px);
    const double cy = py < y + r ? y + r : (py > y + h - r ? y + h - r : py);
    return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r;
}

bool InRect(double px, double py, double x, double y, double w, double h) {
    return px >= x && py >= y && px <= x + w && py <= y + h;
}

struct Point {
    double x, y;
};

bool InPolygon(double px, double py, const std::vector<Point>& points) {
    bool inside = false;
    for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const Point& a = points[i];
        const Point& b = points[j];
        if ((a.y > py) != (b.y > py) && px < (b.x - a.x) * (py - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

// The colour at one sample point: the shapes in painting order, the last one that covers the
// point wins.
int SampleColour(double x, double y) {
    static const std::vector<Point> shell = {{24, 25.5}, {30, 29}, {30, 36},
                                             {24, 39.5}, {18, 36}, {18, 29}};
    static const std::vector<Point> plate = {{24, 28.5}, {27, 30.25}, {27, 34.75},
                                             {24, 36.5}, {21, 34.75}, {21, 30.25}};
    static const std::vector<Point> arrowHead = {{14, 13}, {34, 13}, {24, 23}};
    int colour = kTransparent;
    if (InRoundedRect(x, y, 2, 2, 44, 44, 9)) colour = 0;
    if (InRoundedRect(x, y, 2, 2, 44, 22, 9) || InRect(x, y, 2, 15, 44, 9)) colour = 1;
    for (double pinY : {24.0, 29.0, 34.0, 39.0}) {
        if (InRect(x, y, 9, pinY, 4, 2.5) || InRect(x, y, 35, pinY, 4, 2.5)) colour = 2;
    }
    // The chip: a rounded square with a 1.5 wide outline centred on its edge.
    if (InRoundedRect(x, y, 13, 21, 22, 22, 2.5)) colour = 3;
    if (InRoundedRect(x, y, 12.25, 20.25, 23.5, 23.5, 3.25) &&
        !InRoundedRect(x, y, 13.75, 21.75, 20.5, 20.5, 1.75)) {
        colour = 2;
    }
    if (InPolygon(x, y, shell)) colour = 4;
    if (InPolygon(x, y, plate)) colour = 5;
    if (InRect(x, y, 20.5, 5, 7, 9) || InPolygon(x, y, arrowHead)) colour = 6;
    return colour;
}

// A palette entry: colour a, or a blended with b where a has weight quarters / 4.
using Entry = std::tuple<int, int, int>;

Rgb EntryColour(const Entry& entry) {
    const auto [a, b, quarters] = entry;
    const Rgb& ca = kColours[a];
    const Rgb& cb = kColours[b];
    auto mix = [quarters = quarters](int x, int y) {
        return (x * quarters + y * (4 - quarters) + 2) / 4;
    };
    return {mix(ca.r, cb.r), mix(ca.g, cb.g), mix(ca.b, cb.b)};
}

void Put16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}
void Put32(std::vector<std::uint8_t>& out, unsigned value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.ico>\n", argv[0]);
        return 2;
    }

    // Rasterise: a palette index per pixel, or transparent. Rows top to bottom. Entry 0 is
    // black and is only used by transparent pixels: the screen is AND-ed with the mask and
    // then XOR-ed with the colour, so a transparent pixel's colour must be black.
    std::map<Entry, int> palette;
    std::vector<Entry> entries(1);
    std::vector<int> pixels(kSize * kSize, kTransparent);
    for (int py = 0; py < kSize; ++py) {
        for (int px = 0; px < kSize; ++px) {
            int counts[kColourCount] = {};
            int transparent = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const int c =
                        SampleColour(px + (sx + 0.5) / kSamples, py + (sy + 0.5) / kSamples);
                    if (c == kTransparent) {
                        ++transparent;
                    } else {
                        ++counts[c];
                    }
                }
            }
            if (transparent * 2 >= kSamples * kSamples) continue;
            int first = 0, second = -1;
            for (int c = 1; c < kColourCount; ++c) {
                if (counts[c] > counts[first]) first = c;
            }
            for (int c = 0; c < kColourCount; ++c) {
                if (c != first && counts[c] > 0 && (second < 0 || counts[c] > counts[second])) {
                    second = c;
                }
            }
            Entry entry{first, first, 4};
            if (second >= 0) {
                const int quarters = static_cast<int>(
                    std::lround(4.0 * counts[first] / (counts[first] + counts[second])));
                if (quarters < 4) entry = Entry{first, second, quarters};
            }
            auto [it, added] = palette.emplace(entry, static_cast<int>(entries.size()));
            if (added) entries.push_back(entry);
            pixels[py * kSize + px] = it->second;
        }
    }
    if (entries.size() > 256) {
        std::fprintf(stderr, "icon needs %zu colours, more than 256\n", entries.size());
        return 1;
    }

    // The image: a BITMAPINFOHEADER of double height (colour rows, then mask rows), the
    // 256-entry palette, 8-bit colour rows and 1-bit mask rows, each bottom-up and padded to
    // 4 bytes. A set mask bit is transparent; its colour index is 0.
    constexpr int kMaskStride = ((kSize + 31) / 32) * 4;
    constexpr int kColourStride = ((kSize * 8 + 31) / 32) * 4;
    std::vector<std::uint8_t> image;
    Put32(image, 40);
    Put32(image, kSize);
    Put32(image, kSize * 2);
    Put16(image, 1);  // planes
    Put16(image, 8);  // bits per pixel
    Put32(image, 0);  // no compression
    Put32(image, (kColourStride + kMaskStride) * kSize);
    Put32(image, 0);
    Put32(image, 0);
    Put32(image, 256);  // colours used
    Put32(image, 0);
    for (int i = 0; i < 256; ++i) {
        const Rgb c = i > 0 && i < static_cast<int>(entries.size())
                          ? EntryColour(entries[static_cast<std::size_t>(i)])
                          : Rgb{0, 0, 0};
        image.push_back(static_cast<std::uint8_t>(c.b));
        image.push_back(static_cast<std::uint8_t>(c.g));
        image.push_back(static_cast<std::uint8_t>(c.r));
        image.push_back(0);
    }
    for (int row = kSize - 1; row >= 0; --row) {
        for (int x = 0; x < kColourStride; ++x) {
            const int p = x < kSize ? pixels[row * kSize + x] : kTransparent;
            image.push_back(static_cast<std::uint8_t>(p == kTransparent ? 0 : p));
        }
    }
    for (int row = kSize - 1; row >= 0; --row) {
        std::uint8_t mask[kMaskStride] = {};
        for (int x = 0; x < kSize; ++x) {
            if (pixels[row * kSize + x] == kTransparent) {
                mask[x / 8] = static_cast<std::uint8_t>(mask[x / 8] | (0x80 >> (x % 8)));
            }
        }
        image.insert(image.end(), mask, mask + kMaskStride);
    }

    // The icon directory: one 48 x 48 entry with 256 colours (written as 0), 8 bits per pixel.
    std::vector<std::uint8_t> file;
    Put16(file, 0);
    Put16(file, 1);  // icon
    Put16(file, 1);  // one image
    file.push_back(kSize);
    file.push_back(kSize);
    file.push_back(0);
    file.push_back(0);
    Put16(file, 1);
    Put16(file, 8);
    Put32(file, static_cast<unsigned>(image.size()));
    Put32(file, 6 + 16);
    file.insert(file.end(), image.begin(), image.end());

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
