<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MainWindow</name>
    <message>
        <source>Tarnwick V@PROJECT_VERSION@</source>
        <translation>TarnwickV@PROJECT_VERSION@</translation>
    </message>
    <message>
        <source>Log</source>
        <translatorcomment>Stays in English. The translation repeats the source so that lrelease keeps the message; an empty one would be dropped.</translatorcomment>
        <translation>Log</translation>
    </message>
    <message>
        <source>Scan Image</source>
        <translation>扫描镜像</translation>
    </message>
    <message>
        <source>Image path:</source>
        <translation>镜像路径:</translation>
    </message>
    <message>
        <source>...</source>
        <translatorcomment>Stays in English. The translation repeats the source so that lrelease keeps the message; an empty one would be dropped.</translatorcomment>
        <translation>...</translation>
    </message>
    <message>
        <source>Result of scanning the image tree</source>
        <translation>扫描镜像内容</translation>
    </message>
    <message>
        <source>Create Image</source>
        <translation>创建镜像</translation>
    </message>
    <message>
        <source>Folder path:</source>
        <translation>文件夹路径:</translation>
    </message>
    <message>
        <source>Create FAT16 file system image BIN file</source>
        <translation>创建FAT16文件系统镜像BIN文件</translation>
    </message>
    <message>
        <source>Flash addr:</source>
        <translation>固件起始地址:</translation>
    </message>
    <message>
        <source>0x08200000</source>
        <translatorcomment>Stays in English. The translation repeats the source so that lrelease keeps the message; an empty one would be dropped.</translatorcomment>
        <translation>0x08200000</translation>
    </message>
    <message>
        <source>Create FAT16 file system image IMG firmware</source>
        <translation>创建FAT16文件系统镜像IMG固件</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>文件夹预览</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>Online Update</source>
        <translation>在线更新</translation>
    </message>
</context>
</TS>
