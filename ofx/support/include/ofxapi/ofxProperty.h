/* The project's own declarations of the OpenFX C API.
 * Follows the OpenFX 1.5 standard (ofxProperty): names, string values, status codes,
 * struct layouts and suite function order as published there, so that any OFX host
 * can load a plug-in built against these declarations. */
#ifndef KOPRAVEL_OFXAPI_OFXPROPERTY_H
#define KOPRAVEL_OFXAPI_OFXPROPERTY_H
#include "ofxCore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Function table through which a plug-in reads and writes the host's property sets, each value
   addressed by a set handle, a property name and an element position. There is one family of calls
   per type (pointer, string, double, int): the plain form handles the element at index, the N form
   handles count elements from an array. The return value carries only the status, and results
   arrive through the last pointer argument, so check the status before using the output. The host
   fills the table and the plug-in calls by slot, so changing the member order or a signature
   breaks binary compatibility. */
typedef struct OfxPropertySuiteV1 {
    OfxStatus (*propSetPointer)(OfxPropertySetHandle properties, const char* property, int index,
                                void* value);
    OfxStatus (*propSetString)(OfxPropertySetHandle properties, const char* property, int index,
                               const char* value);
    OfxStatus (*propSetDouble)(OfxPropertySetHandle properties, const char* property, int index,
                               double value);
    OfxStatus (*propSetInt)(OfxPropertySetHandle properties, const char* property, int index,
                            int value);
    /* The array forms count elements from 0, so value must point to at least count entries. */
    OfxStatus (*propSetPointerN)(OfxPropertySetHandle properties, const char* property, int count,
                                 void* const* value);
    OfxStatus (*propSetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                                const char* const* value);
    OfxStatus (*propSetDoubleN)(OfxPropertySetHandle properties, const char* property, int count,
                                const double* value);
    OfxStatus (*propSetIntN)(OfxPropertySetHandle properties, const char* property, int count,
                             const int* value);
    OfxStatus (*propGetPointer)(OfxPropertySetHandle properties, const char* property, int index,
                                void** value);
    /* The string handed back belongs to the host: do not free it, and copy it if it has to outlive
       the next calls on the set. */
    OfxStatus (*propGetString)(OfxPropertySetHandle properties, const char* property, int index,
                               char** value);
    OfxStatus (*propGetDouble)(OfxPropertySetHandle properties, const char* property, int index,
                               double* value);
    OfxStatus (*propGetInt)(OfxPropertySetHandle properties, const char* property, int index,
                            int* value);
    OfxStatus (*propGetPointerN)(OfxPropertySetHandle properties, const char* property, int count,
                                 void** value);
    OfxStatus (*propGetStringN)(OfxPropertySetHandle properties, const char* property, int count,
                                char** value);
    OfxStatus (*propGetDoubleN)(OfxPropertySetHandle properties, const char* property, int count,
                                double* value);
    OfxStatus (*propGetIntN)(OfxPropertySetHandle properties, const char* property, int count,
                             int* value);
    /* Puts the property back to its default value, which is not the same as setting zero or an
       empty string. */
    OfxStatus (*propReset)(OfxPropertySetHandle properties, const char* property);
    /* Ask for the dimension first when the length is unknown, then size the array given to an N
       getter from it. */
    OfxStatus (*propGetDimension)(OfxPropertySetHandle properties, const char* property,
                                  int* count);
} OfxPropertySuiteV1;

/* Constants (OpenFX 1.5, ofxProperty). */
#define kOfxPropertySuite "OfxPropertySuite"

#ifdef __cplusplus
}
#endif

#endif
