// The field IDs a native reads on every call, looked up once per class and kept
// for later calls on objects of the same class, whichever threads make them.
#ifndef KAJ_BRIDGE_CLASSFIELDS_H
#define KAJ_BRIDGE_CLASSFIELDS_H

#include <jni.h>
#include <stddef.h>

#include <atomic>

// A field as GetFieldID names it.
struct FIELD_NAME {
    const char *name;
    const char *signature;
};

// The IDs of a table of N fields for the first few classes that had all of them.
// A field ID stays valid while its class is loaded, and the global reference
// kept here keeps the class loaded. Classes are told apart by the VM (IsSameObject),
// not by name: two class loaders may each define a class of the same name, and a
// subclass may hide a field of its parent. A slot is published by storing its
// class last, so a reader that sees the class sees its IDs; two callers that miss
// together may both fill a slot for the same class, which costs only the slot.
// Beyond the slots, classes are looked up on every call as before.
template <size_t N> struct KEPT_CLASS_FIELDS {
    static constexpr size_t slots = 4;
    struct SLOT {
        std::atomic<jclass> cls;
        jfieldID ids[N];
    };
    SLOT slot[slots];
    std::atomic<size_t> claimed;
};

// One call's view of an object's fields: the kept IDs when its class has them,
// otherwise each field looked up when it is first asked for, in the caller's order,
// so that a missing field raises NoSuchFieldError where the lookup of every call
// would raise it. The IDs are kept as soon as the last of them is found (a lookup,
// and so the keep, is only made without an exception pending); the class's local
// reference is given back at the end of the scope.
template <size_t N> class ClassFields {
public:
    ClassFields(JNIEnv *env, jobject object, const FIELD_NAME (&names)[N], KEPT_CLASS_FIELDS<N> &kept)
        : env_(env), cls_(env->GetObjectClass(object)), names_(names), kept_(kept), ids_{}, found_(0)
    {
        const size_t claimed = kept.claimed.load(std::memory_order_acquire);
        for (size_t s = 0; cls_ != nullptr && s < claimed && s < kept.slots; s++) {
            jclass cls = kept.slot[s].cls.load(std::memory_order_acquire);
            if (cls != nullptr && env->IsSameObject(cls, cls_)) {
                for (size_t i = 0; i < N; i++)
                    ids_[i] = kept.slot[s].ids[i];
                found_ = N;
                return;
            }
        }
    }

    ~ClassFields()
    {
        if (cls_ != nullptr)
            env_->DeleteLocalRef(cls_);
    }

    ClassFields(const ClassFields &) = delete;
    ClassFields &operator=(const ClassFields &) = delete;

    // Field i of the table; null, with the VM's exception pending, when the class lacks it.
    jfieldID operator[](size_t i)
    {
        if (ids_[i] == nullptr && cls_ != nullptr) {
            ids_[i] = env_->GetFieldID(cls_, names_[i].name, names_[i].signature);
            if (ids_[i] != nullptr && ++found_ == N)
                keep();
        }
        return ids_[i];
    }

private:
    // Takes a free slot for the class; none is taken when every slot is, or when
    // the VM grants no global reference.
    void keep()
    {
        if (kept_.claimed.load(std::memory_order_relaxed) >= kept_.slots)
            return;
        jclass global = static_cast<jclass>(env_->NewGlobalRef(cls_));
        if (global == nullptr)
            return;
        const size_t s = kept_.claimed.fetch_add(1, std::memory_order_acq_rel);
        if (s >= kept_.slots) {
            env_->DeleteGlobalRef(global);
            return;
        }
        for (size_t i = 0; i < N; i++)
            kept_.slot[s].ids[i] = ids_[i];
        kept_.slot[s].cls.store(global, std::memory_order_release);
    }

    JNIEnv *env_;
    jclass cls_;
    const FIELD_NAME (&names_)[N];
    KEPT_CLASS_FIELDS<N> &kept_;
    jfieldID ids_[N];
    size_t found_;
};

#endif
