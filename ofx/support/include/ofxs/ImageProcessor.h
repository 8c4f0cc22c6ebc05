// Multi-threading (multithread suite) and the image processor base of renders.
#pragma once

#include <ofxs/ImageEffect.h>

namespace OFX {

namespace MultiThread {

// Runs multiThreadFunction on the host's threads.
class Processor {
public:
    virtual ~Processor() = default;
    virtual void multiThreadFunction(unsigned int threadId, unsigned int nThreads) = 0;
    // nCPUs = 0: as many threads as the host has CPUs.
    void multiThread(unsigned int nCPUs = 0);
};

unsigned int getNumCPUs();
unsigned int getThreadIndex();
bool isSpawnedThread();

class Mutex {
public:
    explicit Mutex(int lockCount = 0);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void lock();
    void unlock();
    bool tryLock();

private:
    OfxMutexHandle handle_ = nullptr;
};

class AutoMutex {
public:
    explicit AutoMutex(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~AutoMutex() { mutex_.unlock(); }
    AutoMutex(const AutoMutex&) = delete;
    AutoMutex& operator=(const AutoMutex&) = delete;

private:
    Mutex& mutex_;
};

}  // namespace MultiThread

// Base of a render's processor. process() runs preProcess, then the GPU path the host asked
// for (OpenCL, CUDA, Metal) or the CPU path over the render window split across threads,
// then postProcess.
class ImageProcessor : public MultiThread::Processor {
public:
    explicit ImageProcessor(ImageEffect& effect) : _effect(effect) {}
    ~ImageProcessor() override = default;

    void setDstImg(Image* image) { _dstImg = image; }
    void setRenderWindow(const OfxRectI& window) { _renderWindow = window; }
    // Takes the GPU arguments of a render (enabled flags, OpenCL queue, CUDA stream, Metal
    // queue).
    void setGPURenderArgs(const RenderArguments& args);

    virtual void preProcess() {}
    virtual void processImagesCUDA() {}
    virtual void processImagesOpenCL() {}
    virtual void processImagesMetal() {}
    // CPU work on one band of the render window.
    virtual void multiThreadProcessImages(OfxRectI window) {}
    virtual void postProcess() {}
    virtual void process();

    void multiThreadFunction(unsigned int threadId, unsigned int nThreads) override;

protected:
    ImageEffect& _effect;
    Image* _dstImg = nullptr;
    OfxRectI _renderWindow{0, 0, 0, 0};
    bool _isEnabledOpenCLRender = false;
    void* _pOpenCLCmdQ = nullptr;
    bool _isEnabledCudaRender = false;
    void* _pCudaStream = nullptr;
    bool _isEnabledMetalRender = false;
    void* _pMetalCmdQ = nullptr;
};

}  // namespace OFX
