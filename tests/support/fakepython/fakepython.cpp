// A stand-in for the Python interpreter library, for the bridge's load
// states: it exports the names the bridge looks up, except the one left
// out by the build (FAKE_PYTHON_WITHOUT_FUNCTION / _DATA), and counts
// every call so a test can tell that nothing was called.
#include <atomic>

extern "C" {

__attribute__((visibility("default"))) std::atomic<int> fakepython_calls{0};

#define FAKE_FUNCTION(name)                                                                                            \
    __attribute__((visibility("default"))) long name()                                                                 \
    {                                                                                                                  \
        ++fakepython_calls;                                                                                            \
        return 0;                                                                                                      \
    }

FAKE_FUNCTION(Py_InitializeEx)
FAKE_FUNCTION(Py_IsInitialized)
FAKE_FUNCTION(Py_Finalize)
FAKE_FUNCTION(PyRun_SimpleString)
#ifndef FAKE_PYTHON_WITHOUT_FUNCTION
FAKE_FUNCTION(Py_Main)
#endif
FAKE_FUNCTION(PyArg_ParseTuple)
FAKE_FUNCTION(Py_BuildValue)
FAKE_FUNCTION(PyErr_SetString)
FAKE_FUNCTION(PyImport_AppendInittab)
FAKE_FUNCTION(PyModule_Create2)
FAKE_FUNCTION(Py_IncRef)
FAKE_FUNCTION(Py_DecRef)
FAKE_FUNCTION(PyImport_AddModule)
FAKE_FUNCTION(PyModule_GetDict)
FAKE_FUNCTION(PyRun_StringFlags)
FAKE_FUNCTION(PyErr_Occurred)
FAKE_FUNCTION(PyErr_ExceptionMatches)
FAKE_FUNCTION(PyErr_Fetch)
FAKE_FUNCTION(PyErr_NormalizeException)
FAKE_FUNCTION(PyErr_Print)
FAKE_FUNCTION(PyErr_Clear)
FAKE_FUNCTION(PyErr_NewException)
FAKE_FUNCTION(PyObject_GetAttrString)
FAKE_FUNCTION(PyObject_Str)
FAKE_FUNCTION(PyLong_AsLong)
FAKE_FUNCTION(PyUnicode_AsUTF8)
FAKE_FUNCTION(PyEval_SaveThread)
FAKE_FUNCTION(PyEval_RestoreThread)
FAKE_FUNCTION(PyGILState_Ensure)
FAKE_FUNCTION(PyGILState_Release)
FAKE_FUNCTION(PyThread_get_thread_ident)
FAKE_FUNCTION(PyThreadState_SetAsyncExc)

// The exception exports hold pointers to type objects; any object will do.
static long g_object[4];
#ifndef FAKE_PYTHON_WITHOUT_DATA
__attribute__((visibility("default"))) void *PyExc_RuntimeError = &g_object[0];
#endif
__attribute__((visibility("default"))) void *PyExc_SystemExit = &g_object[1];
__attribute__((visibility("default"))) void *PyExc_BaseException = &g_object[2];
__attribute__((visibility("default"))) long _Py_NoneStruct[2];
__attribute__((visibility("default"))) void *PyImport_Inittab = &g_object[3];
}
