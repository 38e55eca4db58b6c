// Makes a simulated capture from a real picture: a sharp reference frame and
// a sequence of frames that wander, turn and blur as they would at the
// telescope, with the ground truth of every frame and a ready script.
//
//   simulate_capture --source picture.bmp --out folder [options]
//   simulate_capture --crop picture.bmp x y width height out.bmp
//
// With --ser KIND the capture is also written as a camera would record it:
// capture.ser (the frames), reference.ser (the reference) and script-ser.txt,
// KIND being rgb, bgr, mono or a Bayer pattern rggb, grbg, gbrg, bggr, and
// --ser-depth the bits per sample (8 to 16): above 8 the samples keep the
// simulated values to the full depth, not the 8-bit frames shifted up.
// --gain G scales the picture's values (a dim capture below 1).
//
// With --defects the camera adds what calibration removes: vignetting (a
// fall to 55 % in the corners), four dust shadows (dark rings of 8 to 16
// pixels), 300 hot pixels and an offset with amplifier glow. Every frame
// and the reference carry them, and the clean scene is scene.bmp;
// dark.bmp and flat.bmp are the exact dark and flat (dark.fit and flat.fit
// the same in 16-bit FITS, for captures of any depth), and with --ser the
// camera's own dark.ser and flat.ser (--calibration-frames N frames each,
// 16 by default, with the capture's noise: the dark covered, the flat of an
// even light at 70 % of full scale, offset included).
//
// A frame's content is the reference's content turned by the frame's angle
// about the frame centre and moved by (deltaX, deltaY), x right and y down:
// the amounts the program reports as theta, DeltaX and DeltaY. Seeing adds a
// smooth local displacement of a few pixels and a blur that changes from
// frame to frame; then noise and 8-bit quantisation. truth.txt gives each
// frame's deltaX, deltaY and angle, and last the shift of its object as a
// whole: deltaX and deltaY plus the seeing's displacement averaged over the
// object (equal to them without seeing).
//
// With --patchy the seeing is patchy, as it is at the telescope: the blur
// changes across each frame as well, between the --blur bounds, and the
// local displacement is larger where the frame is soft. "waves" draws a new
// smooth map of sharp and soft regions for every frame; "split" makes the
// odd frames sharp on the left and soft on the right and the even frames the
// other way round, with a smooth change across the middle third. The
// noise-free scene is reference.bmp.
//
// --ceiling P[,P...] renders every frame a second time without any
// displacement (no shift, angle or seeing wander; the same blur and the same
// noise draws) and stacks each pixel from the P % of frames truly sharpest
// there (the least blur at that pixel; whole frames without --patchy), as a
// perfect registration and selection would: ceiling-P.tif, a 16-bit picture
// of the grey level on the 0..65535 scale, for every P given. With
// --seeing-field the seeing's displacement of every frame is written too:
// field-N.txt, one line "x y dx dy sigma" per 8th pixel of the frame in x
// and y, in the frame's axes (content at x in the frame shows the undisplaced
// frame's content at x - (dx, dy); sigma is the blur there).
//
// A frame takes the picture's content between its pixels by the bilinear
// rule, which blurs it by a fraction of a pixel that the still frames of the
// ceiling never see (a quarter of a pixel squared at one half): with
// --render bspline it is sampled through the picture's prefiltered cubic
// B-spline instead, which keeps the detail, so that the ceiling is one a
// stack of the frames can come near.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "image/bmp.h"
#include "image/byte_reader.h"
#include "image/file_output.h"
#include "image/kernel_sampling.h"
#include "image/tiff_writer.h"
#include "video/ser_writer.h"

namespace {

struct Options {
    std::string source;
    std::string out;
    int frames = 8;
    unsigned seed = 1;
    int width = 320;
    int height = 240;
    int maxShift = 12;
    bool subpixel = false;
    double maxAngle = 0.0;  // degrees
    double seeing = 0.0;    // local displacement amplitude, pixels
    double blurMin = 0.0;   // Gaussian sigma range, pixels
    double blurMax = 0.0;
    double noise = 0.0;     // standard deviation of the added noise, grey levels
    enum class Patchy { None, Waves, Split } patchy = Patchy::None;
    int searchRange = 16;
    bool ser = false;
    qv::SerColour serColour = qv::SerColour::Rgb;
    int serDepth = 8;
    double gain = 1.0;
    bool defects = false;
    int calibrationFrames = 16;
    std::vector<int> ceiling;  // percentages of the ceiling stacks
    bool seeingField = false;
    bool sharpRender = false;  // --render bspline
};

bool serColourNamed(const std::string& name, qv::SerColour& colour) {
    const std::pair<const char*, qv::SerColour> names[] = {
        {"rgb", qv::SerColour::Rgb},        {"bgr", qv::SerColour::Bgr},        {"mono", qv::SerColour::Mono},
        {"rggb", qv::SerColour::BayerRggb}, {"grbg", qv::SerColour::BayerGrbg}, {"gbrg", qv::SerColour::BayerGbrg},
        {"bggr", qv::SerColour::BayerBggr}};
    for (const auto& [text, value] : names)
        if (name == text) {
            colour = value;
            return true;
        }
    return false;
}

void append(std::ofstream& file, const std::vector<std::uint8_t>& bytes) {
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const char* const kUsage =
    "usage: simulate_capture --source picture.bmp --out folder [--frames N] [--seed S]\n"
    "         [--size WxH] [--max-shift PX] [--subpixel] [--max-angle DEG] [--seeing PX]\n"
    "         [--blur MIN,MAX] [--patchy waves|split] [--noise SIGMA] [--range PX]\n"
    "         [--script-line TEXT]...\n"
    "         [--shift DX,DY]... (frame N takes the Nth shift given, the others a random one)\n"
    "         [--ser rgb|bgr|mono|rggb|grbg|gbrg|bggr [--ser-depth 8..16]] [--gain G]\n"
    "         [--defects [--calibration-frames N]]\n"
    "         [--ceiling P[,P...]] [--seeing-field] [--render bilinear|bspline]\n"
    "       simulate_capture --crop picture.bmp X Y WIDTH HEIGHT out.bmp\n"
    "       simulate_capture --help\n"
    "defaults: --frames 8, --seed 1, --size 320x240, --max-shift 12 (whole pixels), --max-angle 0,\n"
    "          --seeing 0, --blur 0,0, --noise 0, no patchy seeing, --range 16 (the script's Translation),\n"
    "          no SER (with --ser: --ser-depth 8), --gain 1; the --out folder is created when missing\n";

[[noreturn]] void usage(const char* message) {
    std::cerr << "simulate_capture: " << message << "\n" << kUsage;
    std::exit(2);
}

qv::Image load(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    qv::Image image;
    if (qv::readWholeFile(path, bytes) != qv::FileRead::Ok ||
        qv::decodeBmp(bytes.data(), bytes.size(), image) != qv::BmpStatus::Loaded)
        usage(("cannot read a 24-bit BMP from " + path).c_str());
    return image;
}

// Written plainly: a simulated capture is test material, and flushing every
// frame to the disk as the program does with its results took most of the
// simulator's time.
void save(const qv::Image& image, const std::string& path) {
    const std::vector<std::uint8_t> bytes = qv::encodeBmp(image.view());
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush()) usage(("cannot write " + path).c_str());
}

// Colour planes in floating point, for resampling, blur and noise.
struct Planes {
    int width = 0, height = 0;
    std::vector<float> value[3];
};

Planes toPlanes(const qv::Image& image) {
    Planes planes{image.width, image.height, {}};
    for (int c = 0; c < 3; ++c) planes.value[c].resize(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c)
                planes.value[c][static_cast<std::size_t>(y) * image.width + x] = image.pixel(x, y)[c];
    return planes;
}

// Bilinear sample with the border held.
float sample(const Planes& p, int c, double x, double y) {
    x = std::fmin(std::fmax(x, 0.0), p.width - 1.001);
    y = std::fmin(std::fmax(y, 0.0), p.height - 1.001);
    const int gx = static_cast<int>(x), gy = static_cast<int>(y);
    const double fx = x - gx, fy = y - gy;
    auto at = [&](int xx, int yy) { return p.value[c][static_cast<std::size_t>(yy) * p.width + xx]; };
    return static_cast<float>(at(gx, gy) * (1 - fx) * (1 - fy) + at(gx + 1, gy) * fx * (1 - fy) +
                              at(gx, gy + 1) * (1 - fx) * fy + at(gx + 1, gy + 1) * fx * fy);
}

void blur(Planes& p, double sigma) {
    if (sigma <= 0.05) return;
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel(2 * radius + 1);
    double total = 0;
    for (int k = -radius; k <= radius; ++k) total += kernel[k + radius] = std::exp(-k * k / (2 * sigma * sigma));
    for (double& k : kernel) k /= total;
    // Kept from call to call: a new buffer a frame cost more than the blur.
    static std::vector<float> tmp;
    tmp.resize(p.value[0].size());
    for (int c = 0; c < 3; ++c) {
        auto& v = p.value[c];
        for (int pass = 0; pass < 2; ++pass) {
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    double s = 0;
                    for (int k = -radius; k <= radius; ++k) {
                        const int xx = pass == 0 ? std::min(std::max(x + k, 0), p.width - 1) : x;
                        const int yy = pass == 1 ? std::min(std::max(y + k, 0), p.height - 1) : y;
                        s += kernel[k + radius] * v[static_cast<std::size_t>(yy) * p.width + xx];
                    }
                    tmp[static_cast<std::size_t>(y) * p.width + x] = static_cast<float>(s);
                }
            v.swap(tmp);
        }
    }
}

int crop(int argc, char** argv) {
    if (argc != 8) usage("--crop takes a picture, X, Y, WIDTH, HEIGHT and an output");
    const qv::Image source = load(argv[2]);
    const int x0 = std::atoi(argv[3]), y0 = std::atoi(argv[4]), w = std::atoi(argv[5]), h = std::atoi(argv[6]);
    if (w <= 0 || h <= 0 || x0 < 0 || y0 < 0 || x0 + w > source.width || y0 + h > source.height)
        usage("the crop does not fit in the picture");
    qv::Image out = qv::makeImage(w, h, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::copy_n(source.pixel(x0 + x, y0 + y), 4, out.pixel(x, y));
    save(out, argv[7]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--crop") return crop(argc, argv);
    if (argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    Options o;
    std::vector<std::string> scriptLines;
    std::vector<std::pair<double, double>> shifts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value after " + arg).c_str());
            return argv[++i];
        };
        if (arg == "--source") o.source = value();
        else if (arg == "--out") o.out = value();
        else if (arg == "--frames") o.frames = std::atoi(value().c_str());
        else if (arg == "--seed") o.seed = static_cast<unsigned>(std::atoi(value().c_str()));
        else if (arg == "--size") {
            if (std::sscanf(value().c_str(), "%dx%d", &o.width, &o.height) != 2) usage("--size takes WxH");
        } else if (arg == "--max-shift") o.maxShift = std::atoi(value().c_str());
        else if (arg == "--subpixel") o.subpixel = true;
        else if (arg == "--max-angle") o.maxAngle = std::atof(value().c_str());
        else if (arg == "--seeing") o.seeing = std::atof(value().c_str());
        else if (arg == "--blur") {
            if (std::sscanf(value().c_str(), "%lf,%lf", &o.blurMin, &o.blurMax) != 2) usage("--blur takes MIN,MAX");
        } else if (arg == "--patchy") {
            const std::string kind = value();
            if (kind == "waves") o.patchy = Options::Patchy::Waves;
            else if (kind == "split") o.patchy = Options::Patchy::Split;
            else usage("--patchy takes waves or split");
        } else if (arg == "--noise") o.noise = std::atof(value().c_str());
        else if (arg == "--range") o.searchRange = std::atoi(value().c_str());
        else if (arg == "--gain") o.gain = std::atof(value().c_str());
        else if (arg == "--defects") o.defects = true;
        else if (arg == "--calibration-frames") o.calibrationFrames = std::atoi(value().c_str());
        else if (arg == "--script-line") scriptLines.push_back(value());
        else if (arg == "--shift") {
            double dx = 0, dy = 0;
            if (std::sscanf(value().c_str(), "%lf,%lf", &dx, &dy) != 2) usage("--shift takes DX,DY");
            shifts.push_back({dx, dy});
        }
        else if (arg == "--ceiling") {
            std::string list = value();
            for (std::size_t start = 0; start < list.size();) {
                const std::size_t comma = std::min(list.find(',', start), list.size());
                const int percent = std::atoi(list.substr(start, comma - start).c_str());
                if (percent < 1 || percent > 100) usage("--ceiling takes percentages from 1 to 100");
                o.ceiling.push_back(percent);
                start = comma + 1;
            }
        } else if (arg == "--seeing-field") o.seeingField = true;
        else if (arg == "--render") {
            const std::string kind = value();
            if (kind == "bspline") o.sharpRender = true;
            else if (kind != "bilinear") usage("--render takes bilinear or bspline");
        }
        else if (arg == "--ser") {
            o.ser = true;
            if (!serColourNamed(value(), o.serColour)) usage("--ser takes rgb, bgr, mono, rggb, grbg, gbrg or bggr");
        } else if (arg == "--ser-depth") {
            o.serDepth = std::atoi(value().c_str());
            if (o.serDepth < 8 || o.serDepth > 16) usage("--ser-depth takes 8 to 16");
        }
        else usage(("unknown option " + arg).c_str());
    }
    if (o.source.empty() || o.out.empty()) usage("--source and --out are needed");
    if (o.frames < 1 || o.width < 16 || o.height < 16) usage("at least one frame of 16x16 pixels");

    {
        std::error_code error;
        std::filesystem::create_directories(o.out, error);
        if (error) usage(("cannot create the folder " + o.out).c_str());
    }
    const qv::Image big = load(o.source);
    const Planes source = toPlanes(big);
    // The frame window sits in the middle of the picture, with room for the
    // wander of the frames.
    const double left = (big.width - o.width) / 2.0;
    const double top = (big.height - o.height) / 2.0;
    if (left < 0 || top < 0) usage("the frame size is larger than the picture");
    const double cx = o.width / 2, cy = o.height / 2;  // the program's default reference point

    std::mt19937 random(o.seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double pi = 3.141592653589793;

    // The camera's defects, fixed to the sensor: the flat (vignetting times
    // dust shadows) and the dark (offset, glow from one corner, hot pixels),
    // in 8-bit units. Drawn from their own generator so that the frames are
    // the same with and without them.
    std::vector<double> flatField(static_cast<std::size_t>(o.width) * o.height, 1.0);
    std::vector<double> darkField(flatField.size(), 0.0);
    if (o.defects) {
        std::mt19937 sensor(o.seed + 7919);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const double halfDiagonal = std::hypot(o.width / 2.0, o.height / 2.0);
        struct Dust { double x, y, radius; };
        std::vector<Dust> dust;
        for (int k = 0; k < 4; ++k)
            dust.push_back({unit(sensor) * o.width, unit(sensor) * o.height, 8 + 8 * unit(sensor)});
        for (int y = 0; y < o.height; ++y)
            for (int x = 0; x < o.width; ++x) {
                const double r = std::hypot(x - o.width / 2.0, y - o.height / 2.0) / halfDiagonal;
                double f = 1.0 - 0.45 * r * r;
                for (const Dust& d : dust) {
                    const double distance = std::hypot(x - d.x, y - d.y);
                    f *= 1.0 - 0.3 * std::exp(-(distance - d.radius) * (distance - d.radius) / 8.0) -
                         (distance < d.radius ? 0.12 : 0.0);
                }
                const std::size_t i = static_cast<std::size_t>(y) * o.width + x;
                flatField[i] = f;
                darkField[i] = 6.0 + 10.0 * std::exp(-std::hypot(x, y) / 40.0);
            }
        for (int k = 0; k < 300; ++k) {
            const std::size_t i = static_cast<std::size_t>(unit(sensor) * o.width * o.height) % darkField.size();
            darkField[i] += 40.0 + 160.0 * unit(sensor);
        }
    }

    // How soft the seeing is at (x, y) of a frame, 0 (sharpest) to 1 (softest).
    struct Softness {
        Options::Patchy kind = Options::Patchy::None;
        bool leftSharp = true;
        double kx[3] = {}, ky[3] = {}, phase[3] = {};
        double at(double x, double y, int width) const {
            if (kind == Options::Patchy::Split) {
                const double t = std::fmin(std::fmax((x / width - 1.0 / 3) * 3, 0.0), 1.0);
                const double s = t * t * (3 - 2 * t);
                return leftSharp ? s : 1 - s;
            }
            double v = 0;
            for (int k = 0; k < 3; ++k) v += std::sin(kx[k] * x + ky[k] * y + phase[k]);
            return std::fmin(std::fmax(0.5 + v / 3, 0.0), 1.0);
        }
    };

    // The buffers of a frame, kept from frame to frame (every value is
    // written again): allocating and clearing them took a third of the time.
    Planes frame{o.width, o.height, {}};
    for (int ch = 0; ch < 3; ++ch) frame.value[ch].resize(static_cast<std::size_t>(o.width) * o.height);
    std::vector<double> fieldX(static_cast<std::size_t>(o.width) * o.height);
    std::vector<double> fieldY(fieldX.size());
    std::vector<double> grey(fieldX.size());
    // With --render bspline: the source's B-spline planes and each frame's positions in it.
    qv::KernelPlanes sourcePlanes;
    if (o.sharpRender) qv::prepareKernelPlanes(big.view(), qv::Kernel::BSpline, sourcePlanes);
    std::vector<double> renderX(o.sharpRender ? fieldX.size() : 0), renderY(renderX.size());
    qv::DeepImage rendered;

    // The undisplaced frames' grey levels and how soft each pixel is, frame
    // after frame, for the ceiling stacks.
    const std::size_t framePixels = static_cast<std::size_t>(o.width) * o.height;
    std::vector<float> ceilingGrey, ceilingSoftness;
    if (!o.ceiling.empty()) {
        ceilingGrey.reserve(framePixels * o.frames);
        ceilingSoftness.reserve(framePixels * o.frames);
    }
    auto render = [&](double deltaX, double deltaY, double angleDegrees, double seeing, double sigma, double noise,
                      std::ofstream* truth, int number, qv::DeepImage* deep) {
        const bool again = number > 0 && !o.ceiling.empty();
        Softness soft;
        if (number > 0 && o.patchy != Options::Patchy::None) {
            soft.kind = o.patchy;
            soft.leftSharp = number % 2 == 1;
            for (int k = 0; k < 3; ++k) {
                soft.kx[k] = uniform(random) * 2 * pi / o.width * 1.5;
                soft.ky[k] = uniform(random) * 2 * pi / o.height * 1.5;
                soft.phase[k] = uniform(random) * pi;
            }
        }
        // Seeing: a smooth field from a few random long waves.
        struct Wave { double kx, ky, phase, ax, ay; };
        std::vector<Wave> waves;
        for (int k = 0; k < 4; ++k)
            waves.push_back({uniform(random) * 2 * pi / 90, uniform(random) * 2 * pi / 90, uniform(random) * pi,
                             uniform(random) * seeing / 2, uniform(random) * seeing / 2});
        const double a = angleDegrees * pi / 180.0, c = std::cos(a), s = std::sin(a);
        Planes still = frame;  // the same frame without displacement
        if (again)
            for (int y = 0; y < o.height; ++y)
                for (int x = 0; x < o.width; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        still.value[ch][static_cast<std::size_t>(y) * o.width + x] = sample(source, ch, left + x, top + y);
        // The seeing's displacement of every pixel (fieldX, fieldY), for its mean over the object.
        for (int y = 0; y < o.height; ++y)
            for (int x = 0; x < o.width; ++x) {
                double ex = 0, ey = 0;
                for (const Wave& w : waves) {
                    const double phase = std::sin(w.kx * x + w.ky * y + w.phase);
                    ex += w.ax * phase;
                    ey += w.ay * phase;
                }
                // Content turned by the angle about the centre, then moved by the shift.
                if (soft.kind != Options::Patchy::None) {  // soft regions wander more
                    const double scale = 0.5 + soft.at(x, y, o.width);
                    ex *= scale;
                    ey *= scale;
                }
                fieldX[static_cast<std::size_t>(y) * o.width + x] = ex;
                fieldY[static_cast<std::size_t>(y) * o.width + x] = ey;
                const double px = x - cx - ex, py = y - cy - ey;
                const double ux = c * px + s * py - deltaX, uy = -s * px + c * py - deltaY;
                if (o.sharpRender) {  // sampled below, all at once
                    renderX[static_cast<std::size_t>(y) * o.width + x] =
                        std::fmin(std::fmax(left + cx + ux, 0.0), source.width - 1.0);
                    renderY[static_cast<std::size_t>(y) * o.width + x] =
                        std::fmin(std::fmax(top + cy + uy, 0.0), source.height - 1.0);
                    continue;
                }
                for (int ch = 0; ch < 3; ++ch)
                    frame.value[ch][static_cast<std::size_t>(y) * o.width + x] =
                        sample(source, ch, left + cx + ux, top + cy + uy);
            }
        if (o.sharpRender) {
            qv::sampleThroughPositions(
                sourcePlanes,
                [&](int y, double* xs, double* ys) {
                    std::copy_n(&renderX[static_cast<std::size_t>(y) * o.width], o.width, xs);
                    std::copy_n(&renderY[static_cast<std::size_t>(y) * o.width], o.width, ys);
                },
                o.width, o.height, 0, 0, false, 1, rendered);
            for (int y = 0; y < o.height; ++y)
                for (int x = 0; x < o.width; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        frame.value[ch][static_cast<std::size_t>(y) * o.width + x] =
                            static_cast<float>(rendered.pixel(x, y)[ch] / 257.0);
        }
        // The shift the frame's object moves by on the whole: the seeing's
        // displacement averaged over the object (the pixels at least a tenth
        // as bright as the brightest), in the axes of deltaX and deltaY. A
        // uniform displacement e shows the reference at R'(x - centre - e) -
        // delta, that is at R'(x - centre) - (delta + R' e).
        double objectX = deltaX, objectY = deltaY, fitX = deltaX, fitY = deltaY;
        {
            double brightest = 0;
            for (std::size_t i = 0; i < grey.size(); ++i) {
                grey[i] = double(frame.value[0][i]) + frame.value[1][i] + frame.value[2][i];
                brightest = std::fmax(brightest, grey[i]);
            }
            double sumX = 0, sumY = 0;
            long count = 0;
            for (std::size_t i = 0; i < grey.size(); ++i)
                if (brightest > 0 && grey[i] >= 0.1 * brightest) {
                    sumX += fieldX[i];
                    sumY += fieldY[i];
                    ++count;
                }
            if (count > 0) {
                const double meanX = sumX / count, meanY = sumY / count;
                objectX += c * meanX + s * meanY;
                objectY += -s * meanX + c * meanY;
            }
            // The same displacement weighted as a least-squares fit over the
            // whole frame weighs it: by the outer product of the gradient.
            double gxx = 0, gxy = 0, gyy = 0, bx = 0, by = 0;
            for (int y = 1; y + 1 < o.height; ++y)
                for (int x = 1; x + 1 < o.width; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * o.width + x;
                    const double gx = 0.5 * (grey[i + 1] - grey[i - 1]);
                    const double gy = 0.5 * (grey[i + o.width] - grey[i - o.width]);
                    gxx += gx * gx;
                    gxy += gx * gy;
                    gyy += gy * gy;
                    const double along = gx * fieldX[i] + gy * fieldY[i];
                    bx += gx * along;
                    by += gy * along;
                }
            const double det = gxx * gyy - gxy * gxy;
            if (det > 0) {
                const double meanX = (gyy * bx - gxy * by) / det, meanY = (gxx * by - gxy * bx) / det;
                fitX += c * meanX + s * meanY;
                fitY += -s * meanX + c * meanY;
            }
        }
        auto blurFrame = [&](Planes& frame) {
        if (soft.kind == Options::Patchy::None) {
            blur(frame, sigma);
        } else {
            // The blur of each pixel between those of a few levels from the
            // sharpest to the softest.
            const int levels = 5;
            std::vector<Planes> blurred(levels, frame);
            for (int k = 0; k < levels; ++k) blur(blurred[k], o.blurMin + (o.blurMax - o.blurMin) * k / (levels - 1));
            for (int y = 0; y < o.height; ++y)
                for (int x = 0; x < o.width; ++x) {
                    const double level = soft.at(x, y, o.width) * (levels - 1);
                    const int k = std::min(static_cast<int>(level), levels - 2);
                    const double f = level - k;
                    const std::size_t i = static_cast<std::size_t>(y) * o.width + x;
                    for (int ch = 0; ch < 3; ++ch)
                        frame.value[ch][i] =
                            static_cast<float>(blurred[k].value[ch][i] * (1 - f) + blurred[k + 1].value[ch][i] * f);
                }
        }
        };
        blurFrame(frame);
        if (again) blurFrame(still);
        if (number > 0 && o.seeingField) {
            std::ofstream field(o.out + "/field-" + std::to_string(number) + ".txt");
            field << "# x y dx dy sigma: content at (x, y) shows the undisplaced frame's at (x - dx, y - dy),"
                     " blurred by a Gaussian of sigma pixels\n";
            for (int y = 0; y < o.height; y += 8)
                for (int x = 0; x < o.width; x += 8) {
                    const std::size_t i = static_cast<std::size_t>(y) * o.width + x;
                    const double blurHere = soft.kind == Options::Patchy::None
                                                ? sigma
                                                : o.blurMin + (o.blurMax - o.blurMin) * soft.at(x, y, o.width);
                    field << x << ' ' << y << ' ' << fieldX[i] << ' ' << fieldY[i] << ' ' << blurHere << '\n';
                }
        }
        qv::Image out = qv::makeImage(o.width, o.height, 0, 0);
        if (deep) {
            qv::reshapeDeepImage(*deep, o.width, o.height, 0, 0);
            deep->depth = o.serDepth;
        }
        for (int y = 0; y < o.height; ++y)
            for (int x = 0; x < o.width; ++x) {
                double grey = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    const std::size_t i = static_cast<std::size_t>(y) * o.width + x;
                    const double draw = noise * gauss(random);
                    double v = o.gain * frame.value[ch][i] + draw;
                    if (o.defects) v = v * flatField[i] + darkField[i];
                    const double clamped = std::fmin(std::fmax(v, 0.0), 255.0);
                    out.pixel(x, y)[ch] = static_cast<std::uint8_t>(std::lround(clamped));
                    if (deep) deep->pixel(x, y)[ch] = static_cast<std::uint16_t>(std::lround(clamped * 257.0));
                    if (again) {  // quantised as the frame is
                        const double stillValue = std::fmin(std::fmax(o.gain * still.value[ch][i] + draw, 0.0), 255.0);
                        grey += deep ? std::lround(stillValue * 257.0) / 257.0 : static_cast<double>(std::lround(stillValue));
                    }
                }
                if (again) {
                    ceilingGrey.push_back(static_cast<float>(grey / 3));
                    ceilingSoftness.push_back(static_cast<float>(
                        soft.kind == Options::Patchy::None ? sigma
                                                           : o.blurMin + (o.blurMax - o.blurMin) * soft.at(x, y, o.width)));
                }
                if (deep) deep->pixel(x, y)[3] = qv::kDeepFull;
            }
        if (truth)
            *truth << number << ' ' << deltaX << ' ' << deltaY << ' ' << angleDegrees << ' ' << sigma << ' ' << seeing
                   << ' ' << objectX << ' ' << objectY << ' ' << fitX << ' ' << fitY << '\n';
        return out;
    };

    const bool deepSer = o.ser && o.serDepth > 8;
    qv::DeepImage deep;
    const qv::Image reference = render(0, 0, 0, 0, 0, 0, nullptr, 0, deepSer ? &deep : nullptr);
    save(reference, o.out + "/reference.bmp");
    if (o.defects) {
        // The clean scene, and the camera's masters: exact ones as pictures,
        // with --ser videos of frames as the camera gives them.
        const bool withDefects = o.defects;
        o.defects = false;
        save(render(0, 0, 0, 0, 0, 0, nullptr, 0, nullptr), o.out + "/scene.bmp");
        o.defects = withDefects;
        std::mt19937 shots(o.seed + 104729);
        auto master = [&](bool flat, double noise, qv::DeepImage* deepMaster) {
            qv::Image out = qv::makeImage(o.width, o.height, 0, 0);
            if (deepMaster) {
                qv::reshapeDeepImage(*deepMaster, o.width, o.height, 0, 0);
                deepMaster->depth = o.serDepth;
            }
            for (int y = 0; y < o.height; ++y)
                for (int x = 0; x < o.width; ++x) {
                    const std::size_t at = static_cast<std::size_t>(y) * o.width + x;
                    for (int ch = 0; ch < 3; ++ch) {
                        const double v = (flat ? 0.7 * 255.0 * flatField[at] + 6.0 : darkField[at]) +
                                         noise * gauss(shots);
                        const double clamped = std::fmin(std::fmax(v, 0.0), 255.0);
                        out.pixel(x, y)[ch] = static_cast<std::uint8_t>(std::lround(clamped));
                        if (deepMaster) deepMaster->pixel(x, y)[ch] = static_cast<std::uint16_t>(std::lround(clamped * 257.0));
                    }
                    if (deepMaster) deepMaster->pixel(x, y)[3] = qv::kDeepFull;
                }
            return out;
        };
        save(master(false, 0.0, nullptr), o.out + "/dark.bmp");
        save(master(true, 0.0, nullptr), o.out + "/flat.bmp");
        // The same as 16-bit FITS pictures (0..65535), masters for any depth.
        for (const bool flat : {false, true}) {
            qv::DeepImage exact;
            master(flat, 0.0, &exact);
            std::string header;
            auto card = [&](const char* key, const std::string& value) {
                char text[81];
                std::snprintf(text, sizeof text, "%-8s= %20s%50s", key, value.c_str(), "");
                header.append(text, 80);
            };
            card("SIMPLE", "T");
            card("BITPIX", "16");
            card("NAXIS", "2");
            card("NAXIS1", std::to_string(o.width));
            card("NAXIS2", std::to_string(o.height));
            card("BZERO", "32768");
            header += "END";
            header.resize(2880, ' ');
            std::ofstream fits(o.out + (flat ? "/flat.fit" : "/dark.fit"), std::ios::binary);
            fits << header;
            std::vector<std::uint8_t> data;
            for (int y = o.height - 1; y >= 0; --y)  // the bottom row first
                for (int x = 0; x < o.width; ++x) {
                    const unsigned stored = exact.pixel(x, y)[1] ^ 0x8000u;
                    data.push_back(static_cast<std::uint8_t>(stored >> 8));
                    data.push_back(static_cast<std::uint8_t>(stored & 0xFF));
                }
            data.resize((data.size() + 2879) / 2880 * 2880, 0);
            append(fits, data);
            if (!fits) usage("cannot write the FITS masters");
        }
        for (const bool flat : {false, true}) {
            if (!o.ser) break;
            std::ofstream video(o.out + (flat ? "/flat.ser" : "/dark.ser"), std::ios::binary);
            append(video, qv::encodeSerHeader(o.serColour, o.serDepth, o.width, o.height, o.calibrationFrames));
            qv::DeepImage deepMaster;
            for (int k = 0; k < o.calibrationFrames; ++k) {
                const qv::Image frame = master(flat, o.noise, deepSer ? &deepMaster : nullptr);
                append(video, deepSer ? qv::encodeSerFrameDeep(o.serColour, o.serDepth, deepMaster.view())
                                      : qv::encodeSerFrame(o.serColour, o.serDepth, frame.view()));
            }
            if (!video) usage("cannot write the master videos");
        }
    }
    std::ofstream serFile;
    if (o.ser) {
        std::ofstream serReference(o.out + "/reference.ser", std::ios::binary);
        if (deepSer) {
            append(serReference, qv::encodeSerHeader(o.serColour, o.serDepth, o.width, o.height, 1));
            append(serReference, qv::encodeSerFrameDeep(o.serColour, o.serDepth, deep.view()));
        } else {
            append(serReference, qv::encodeSer(o.serColour, o.serDepth, {reference.view()}));
        }
        serFile.open(o.out + "/capture.ser", std::ios::binary);
        append(serFile, qv::encodeSerHeader(o.serColour, o.serDepth, o.width, o.height, o.frames));
        if (!serReference || !serFile) usage("cannot write the SER files");
    }
    std::ofstream truth(o.out + "/truth.txt");
    truth << "# frame deltaX deltaY angle_degrees blur_sigma seeing_px object_deltaX object_deltaY fit_deltaX fit_deltaY\n";
    truth.precision(6);
    for (int n = 1; n <= o.frames; ++n) {
        double dx = uniform(random) * o.maxShift, dy = uniform(random) * o.maxShift;
        if (!o.subpixel) {
            dx = std::round(dx);
            dy = std::round(dy);
        }
        if (static_cast<std::size_t>(n) <= shifts.size()) {  // the random draws are made all the same
            dx = shifts[static_cast<std::size_t>(n) - 1].first;
            dy = shifts[static_cast<std::size_t>(n) - 1].second;
        }
        const double angle = uniform(random) * o.maxAngle;
        const double sigma = o.blurMin + (uniform(random) + 1) / 2 * (o.blurMax - o.blurMin);
        const qv::Image frame = render(dx, dy, angle, o.seeing, sigma, o.noise, &truth, n, deepSer ? &deep : nullptr);
        save(frame, o.out + "/frame" + std::to_string(n) + ".bmp");
        if (deepSer)
            append(serFile, qv::encodeSerFrameDeep(o.serColour, o.serDepth, deep.view()));
        else if (o.ser)
            append(serFile, qv::encodeSerFrame(o.serColour, o.serDepth, frame.view()));
    }
    for (const int percent : o.ceiling) {
        const int kept = static_cast<int>((static_cast<long long>(percent) * o.frames + 99) / 100);
        std::vector<std::uint16_t> rgb(framePixels * 3);
        std::vector<int> order(static_cast<std::size_t>(o.frames));
        for (std::size_t i = 0; i < framePixels; ++i) {
            for (int n = 0; n < o.frames; ++n) order[static_cast<std::size_t>(n)] = n;
            auto softness = [&](int n) { return ceilingSoftness[static_cast<std::size_t>(n) * framePixels + i]; };
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return softness(a) < softness(b); });
            double sum = 0;
            for (int k = 0; k < kept; ++k) sum += ceilingGrey[static_cast<std::size_t>(order[static_cast<std::size_t>(k)]) * framePixels + i];
            const auto value = static_cast<std::uint16_t>(std::lround(sum / kept * 257.0));
            rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = value;
        }
        const std::vector<std::uint8_t> bytes = qv::encodeTiffRgb16(rgb, o.width, o.height, "simulate_capture", "2000:01:01 00:00:00");
        if (!qv::writeWholeFile(o.out + "/ceiling-" + std::to_string(percent) + ".tif", bytes))
            usage("cannot write the ceiling stack");
    }
    auto writeScript = [&](const std::string& name, const std::string& pictures) {
        std::ofstream script(o.out + "/" + name);
        script << "Rem: simulated capture, seed " << o.seed << "\n" << pictures << "Translation: " << o.searchRange << "\n";
        if (o.maxAngle > 0)
            script << "Angle: " << -std::ceil(o.maxAngle + 1) << ", " << std::ceil(o.maxAngle + 1) << ", 0.1\n";
        for (const std::string& line : scriptLines) script << line << "\n";
        script << "Quitter:\n";
        return static_cast<bool>(script);
    };
    bool written = writeScript("script.txt", "Reference: reference.bmp\nSourcesbmp: frame, registered, 1, " +
                                                 std::to_string(o.frames) + "\n");
    if (o.ser) {
        serFile.close();
        written = writeScript("script-ser.txt", "Referenceser: reference.ser, 1\nSourceser: capture.ser, registered, 1, " +
                                                    std::to_string(o.frames) + "\n") &&
                  static_cast<bool>(serFile) && written;
    }
    return truth && written ? 0 : 1;
}
