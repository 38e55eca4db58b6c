#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "blocks/block_shifts.h"
#include "console/console.h"
#include "global/global_result.h"
#include "image/deep_image.h"
#include "image/image.h"
#include "image/kernel_sampling.h"
#include "stack/composite16.h"
#include "stack/frame_map.h"
#include "stack/mosaic_stack.h"
#include "video/frame_loader.h"

namespace qv {

// What every frame job of a run reads and none writes: the reference picture
// with its reference point, and what is made from it once per run.
struct PreparedReference {
    const Image* picture = nullptr;
    Image reduced;   // one eighth of the reference, for the coarse translation phase
    Image gradient;  // its gradient planes, when the block stage is on
    // What the subpixel stage uses of it, under Souspixel (made as frames need it).
    std::shared_ptr<const SubpixelReference> subpixel;
};
PreparedReference prepareReference(const RunSettings& settings, const Image& reference);

// The working buffers of one frame, reused from job to job: a run holds one
// set per frame in flight, so its memory does not grow with its length.
struct FrameBuffers {
    FrameReader reader;                   // the source file as read, and a video's header
    Image source;                         // the source as loaded
    Image registered;                     // after the global registration
    BlockBuffers blocks;                  // gradient planes and warp of the block stage
    SubpixelBuffers subpixel;             // planes of the subpixel stage
    // The full-depth frame, when the source has more than 8 bits and the run
    // keeps full depth (keepsFullDepth); empty otherwise. It goes through the
    // same resampling and warp as the 8-bit frame.
    DeepImage sourceDeep;
    DeepImage registeredDeep;
    DeepImage warpedDeep;
    // Under samplesOnce: the planes the kernel reads, the frame sampled once
    // through its map at full depth, and its 8-bit picture.
    KernelPlanes planes;
    DeepImage sampledDeep;
    Image sampled;
    std::vector<std::uint8_t> encoded;    // the bytes of the result file
    double brightnessFactor = 1.0;        // what normalisation multiplied the source by
    MosaicFrame mosaic;                   // the calibrated mosaic, with "Dematricage: Mosaique"
};

// What a frame job produced, kept until the run makes it visible: the job
// itself prints nothing and writes no file.
struct FrameResult {
    enum class End {
        Registered,  // a registered picture is ready to write and stack
        NotOpened,   // the source file could not be opened or decoded: nothing else follows
        LeftOut,     // the job was left out (by the selection, say): only its console lines
        Stopped,     // a fatal stop inside the job; its lines end `console`
        Failed,      // an exception left the job (`failure`), a failed allocation say
    };
    End end = End::Registered;
    std::string console;          // every byte the job printed, in order
    bool searched = false;        // the global search ended: `global` holds its result
    GlobalResult global;
    std::size_t shiftListAt = 0;  // where in `console` the shift list line is written (after the global search)
    const Image* registered = nullptr;  // the registered picture, in the job's buffers
    // Its full-depth counterpart (same size and reference point), or none for
    // an 8-bit source or a run that does not keep full depth.
    const DeepImage* registeredDeep = nullptr;
    bool warped = false;  // the block stage warped the frame: buffers.blocks.field holds its field
    int stopStatus = 1;
    std::exception_ptr failure;
    double seconds = 0.0;  // the registration's time, as the duration line measures it, to the millisecond
    double brightnessFactor = 1.0;  // what normalisation multiplied the loaded source by
};

// Whether the frames' full depth is kept beside their 8-bit pictures: only
// what is stacked at more than 8 bits (the 16-bit composite) needs it.
bool keepsFullDepth(const RunSettings& settings);

// Whether the registered frames are sampled once from their own pixels: the
// global registration and the block field composed into one map
// (stack/frame_map.h), sampled by the Interpolation kernel at full depth.
// It is so in every run that uses Souspixel, SelectionLocale,
// ReferenceComposee, Compositage16 or Interpolation: the registered
// pictures, the stacked reference, the composites and the local pass all
// take these samples. Other runs resample by the bilinear rule as before.
bool samplesOnce(const RunSettings& settings);

// The map the registered frame of `source` is sampled through: the global
// registration `global` and the block field `field` (none: no warp).
FrameMap registeredFrameMap(const RunSettings& settings, ImageView source, const GlobalResult& global,
                            const BlockShiftField* field);

// The frame of `source` (its full depth from `deep` when not empty) sampled
// once through the map of `global` and `field` (none: no warp) into
// buffers.sampledDeep, and its 8-bit picture into buffers.sampled.
// With `wanted`, only the pixels it wants are sampled (see sampleRegisteredFrame).
void sampleFrameOnce(const RunSettings& settings, ImageView source, const DeepImage* deep, const GlobalResult& global,
                     const BlockShiftField* field, FrameBuffers& buffers, const WantedPixels* wanted = nullptr);

// Adds a registered frame to the 16-bit composite: its full-depth picture
// when it has one, else its 8-bit picture.
void addToComposite16(Composite16Accumulator& accumulator, ImageView reference, const FrameResult& result);

// The one place where a job's source is read, whatever its kind: loads it
// into buffers.source (and its full depth into buffers.sourceDeep when the
// run keeps it). Returns 0 when loaded and 1 when the file cannot be
// opened, read or decoded (its message printed); only a picture too large for
// memory ends the run through fatalStop.
int loadJobSource(Console& console, const RunSettings& settings, const ImageJob& job, FrameBuffers& buffers);

// Registers the loaded source of buffers.source (reference point set): the
// global search, then the block stage when it is on, with their console
// lines. Fills result.searched, result.global, result.shiftListAt (the
// console's printed() when the global search ended) and result.registered.
void registerFrame(Console& console, const RunSettings& settings, const PreparedReference& reference,
                   FrameBuffers& buffers, FrameResult& result);

// A whole job, number `number` (from 1), as far as it goes without making
// anything visible: heading, loading, reference point, registration, the
// duration line and the encoded result file (buffers.encoded). A fatal stop
// or an exception inside it ends the job and is kept in the result. Pure
// apart from reading the source file: jobs may run side by side.
void runFrameJob(const RunSettings& settings, const PreparedReference& reference, int number,
                 FrameBuffers& buffers, FrameResult& result);

// A job that is only reported (a frame the selection left out): `print`
// writes its lines, and the result carries them and nothing else.
void reportWithoutWork(FrameResult& result, const std::function<void(Console&)>& print);

}  // namespace qv
