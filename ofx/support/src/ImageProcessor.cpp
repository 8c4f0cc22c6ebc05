/*
 * Runs image rendering over a render window, either through one GPU path or as horizontal bands
 * shared among host threads. ImageProcessor::process picks the path, Processor::multiThread hands
 * the work to the host's multithread suite, and the suite calls back through threadEntry into
 * multiThreadFunction for each band. The render window and GPU arguments have to be set before
 * process() runs.
 */
#include <ofxs/ImageProcessor.h>

#include <algorithm>
#include <thread>

namespace OFX {

namespace MultiThread {

namespace {

void threadEntry(unsigned int threadIndex, unsigned int threadMax, void* arg) {
    // The pointer was a Processor* when multiThread passed it, so the cast back is exact for
    // derived classes too.
    static_cast<Processor*>(arg)->multiThreadFunction(threadIndex, threadMax);
}

}  // namespace

void Processor::multiThread(unsigned int nCPUs) {
    if (nCPUs == 0) nCPUs = getNumCPUs();
    const OfxMultiThreadSuiteV1* s = getSuites().multiThread;
    // Without a suite, or with one CPU, the work runs on the calling thread as band 0 of 1.
    if (nCPUs <= 1 || !s) {
        multiThreadFunction(0, 1);
        return;
    }
    const OfxStatus status = s->multiThread(&threadEntry, nCPUs, this);
    if (status != kOfxStatOK) throwSuiteStatusException(status, "multiThread");
}

unsigned int getNumCPUs() {
    unsigned int n = 1;
    const OfxMultiThreadSuiteV1* s = getSuites().multiThread;
    if (!s || s->multiThreadNumCPUs(&n) != kOfxStatOK) return 1;
    return std::max(1u, n);
}

unsigned int getThreadIndex() {
    unsigned int i = 0;
    const OfxMultiThreadSuiteV1* s = getSuites().multiThread;
    if (s) s->multiThreadIndex(&i);
    return i;
}

bool isSpawnedThread() {
    const OfxMultiThreadSuiteV1* s = getSuites().multiThread;
    return s && s->multiThreadIsSpawnedThread() != 0;
}

Mutex::Mutex(int lockCount) {
    const OfxMultiThreadSuiteV1* s = getSuites().multiThread;
    if (!s) throw Exception::HostInadequate("The host provides no multithread suite.");
    const OfxStatus status = s->mutexCreate(&handle_, lockCount);
    if (status != kOfxStatOK) throwSuiteStatusException(status, "mutexCreate");
}

Mutex::~Mutex() {
    if (handle_ && getSuites().multiThread) getSuites().multiThread->mutexDestroy(handle_);
}

// Needs no suite check: the constructor throws when there is none.
void Mutex::lock() { getSuites().multiThread->mutexLock(handle_); }
void Mutex::unlock() { getSuites().multiThread->mutexUnLock(handle_); }
bool Mutex::tryLock() { return getSuites().multiThread->mutexTryLock(handle_) == kOfxStatOK; }

}  // namespace MultiThread

void ImageProcessor::setGPURenderArgs(const RenderArguments& args) {
    _isEnabledOpenCLRender = args.isEnabledOpenCLRender;
    _pOpenCLCmdQ = args.pOpenCLCmdQ;
    _isEnabledCudaRender = args.isEnabledCudaRender;
    _pCudaStream = args.pCudaStream;
    _isEnabledMetalRender = args.isEnabledMetalRender;
    _pMetalCmdQ = args.pMetalCmdQ;
}

void ImageProcessor::process() {
    if (_renderWindow.x2 <= _renderWindow.x1 || _renderWindow.y2 <= _renderWindow.y1) return;
    preProcess();
    if (_isEnabledOpenCLRender)
        processImagesOpenCL();
    else if (_isEnabledCudaRender)
        processImagesCUDA();
    else if (_isEnabledMetalRender)
        processImagesMetal();
    else {
        // The early return keeps rows above 0, which multiThread would read as "use every CPU".
        const unsigned int rows = static_cast<unsigned int>(_renderWindow.y2 - _renderWindow.y1);
        multiThread(std::min(rows, MultiThread::getNumCPUs()));
    }
    postProcess();
}

void ImageProcessor::multiThreadFunction(unsigned int threadId, unsigned int nThreads) {
    // Band threadId of nThreads horizontal bands of the render window.
    const int height = _renderWindow.y2 - _renderWindow.y1;
    // Neighbouring bands share their edge, so no row is lost or done twice: 10 rows over 3 threads
    // give 0-3, 3-6 and 6-10. The product is taken in long long because height times threadId
    // could overflow an int.
    const int y1 =
        _renderWindow.y1 + static_cast<int>(static_cast<long long>(height) * threadId / nThreads);
    const int y2 = _renderWindow.y1 +
                   static_cast<int>(static_cast<long long>(height) * (threadId + 1) / nThreads);
    // With more threads than rows some bands are empty: 2 rows over 3 threads leave band 0 with
    // none.
    if (y2 > y1) multiThreadProcessImages({_renderWindow.x1, y1, _renderWindow.x2, y2});
}

}  // namespace OFX
