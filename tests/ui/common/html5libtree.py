"""The tree the HTML standard's parser (html5lib) builds of each text of a JSON list read from
standard input, each put in a div of the body as the message view puts a message: a JSON list of
{"tree": ..., "nestedLink": ...}, the tree written as tst_balancedmarkup writes the view's."""
import json
import sys

import html5lib


def escaped(text):
    return text.replace('&', '&amp;').replace('<', '&lt;')


def written(node):
    if node.nodeType == node.TEXT_NODE:
        return escaped(node.data)
    if node.nodeType != node.ELEMENT_NODE:
        return ''
    attributes = sorted('%s="%s"' % (name, value) for name, value in node.attributes.items())
    start = '<' + ' '.join([node.tagName] + attributes) + '>'
    return start + ''.join(written(child) for child in node.childNodes) + '</' + node.tagName + '>'


def nested_link(node, in_link=False):
    if node.nodeType != node.ELEMENT_NODE:
        return False
    link = node.tagName == 'a'
    if link and in_link:
        return True
    return any(nested_link(child, in_link or link) for child in node.childNodes)


def main():
    result = []
    for html in json.load(sys.stdin):
        document = html5lib.parse('<html><head></head><body><div id="m">' + html + '</div></body></html>',
                                  treebuilder='dom')
        frame = document.getElementsByTagName('body')[0].firstChild
        result.append({'tree': ''.join(written(child) for child in frame.childNodes),
                       'nestedLink': nested_link(frame)})
    json.dump(result, sys.stdout)


if __name__ == '__main__':
    main()
